// The report file's writer.
#include "usb/report_file.h"

#include "console/report_lines.h"
#include "usb/msd.h"

extern "C" {
__attribute__((used)) char report_build_id[kBuildIdChars + 1] = "00000000000000000000000000000000";
}

namespace {

constexpr uint32_t kBatch = kMsdMaxBlocks * kMsdBlock;

struct Report {
  ReportState state;
  MsdDisk disk;
  uint32_t lba;      // the header's block on the disk
  uint32_t sectors;  // the file's sectors, header included
  uint32_t pos;      // bytes of lines written after the header
  uint32_t lost;     // lines that found the file full
  bool full_noted;
};
Report rep;

// The sectors being written: the one holding `pos` and those after it.
uint8_t batch[kBatch];
uint32_t batch_first;  // data sector (0 = the one after the header) of batch[0]
uint32_t batch_n;      // bytes of batch filled
uint8_t back[kBatch];
uint8_t sector[kMsdBlock];

// The FAT boot sector's fields (offsets in its first sector).
enum BootSector : uint32_t {
  kBytesPerSector = 11,
  kSectorsPerCluster = 13,
  kReservedSectors = 14,
  kFatCount = 16,
  kRootEntries = 17,
  kTotalSectors16 = 19,
  kFatSize16 = 22,
  kTotalSectors32 = 32,
};
// A directory entry's fields, and the name the image builder gives the
// file in the volume's root (REPORT.TXT).
constexpr uint32_t kDirEntryBytes = 32, kDirAttributes = 11, kDirFirstCluster = 26, kDirSize = 28;
constexpr uint8_t kAttrDirectory = 0x10, kAttrVolume = 0x08;
const char kFileName[] = "REPORT  TXT";
// Fewer clusters than these make a FAT12, then a FAT16 volume; an entry
// from these on ends a chain.
constexpr uint32_t kFat12Clusters = 4085, kFat16Clusters = 65525;
constexpr uint32_t kFat12End = 0xFF8, kFat16End = 0xFFF8;
// The master boot record's partition table.
constexpr uint32_t kPartitionTable = 446, kPartitionEntry = 16, kPartitionType = 4,
                   kPartitionStart = 8, kBootSignature = 510;
// A CD's boot record (CD block 17) and its boot catalogue: CD blocks are
// four disk blocks; each catalogue entry is 32 bytes, 0x88 for a bootable
// one, its image's CD block at byte 8.
constexpr uint32_t kCdBlocks = 4, kBootRecordBlock = 17, kCatalogPointer = 0x47, kCatalogEntry = 32,
                   kEntryImage = 8;
constexpr uint8_t kBootable = 0x88;

uint16_t le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return le16(p) | (uint32_t)le16(p + 2) << 16; }

bool read_block(uint32_t lba) { return msd_read(rep.disk, lba, 1, sector) == kMsdOk; }

// Reads a decimal number at `s[*i]`; false without a digit or on overflow.
bool number(const uint8_t* s, uint32_t* i, uint32_t* out) {
  uint64_t v = 0;
  uint32_t start = *i;
  while (*i < kMsdBlock && s[*i] >= '0' && s[*i] <= '9' && *i - start < 10) {
    v = v * 10 + (s[*i] - '0');
    (*i)++;
  }
  if (*i == start || v > 0xFFFFFFFF) return false;
  *out = (uint32_t)v;
  return true;
}

bool text(const uint8_t* s, uint32_t* i, const char* want) {
  for (; *want; want++, (*i)++) {
    if (*i >= kMsdBlock || s[*i] != (uint8_t)*want) return false;
  }
  return true;
}

bool build_id_set() {
  for (uint32_t i = 0; i < kBuildIdChars; i++) {
    if (report_build_id[i] != '0') return true;
  }
  return false;
}

// The header in `sector`, read at `at` sectors into a volume of `total`
// sectors: ours when it names this build, this place, and a length within
// the volume.
bool our_header(uint32_t at, uint32_t total, uint32_t* sectors) {
  uint32_t i = 0, named_at = 0;
  if (!text(sector, &i, "{\"ev\":\"report\",\"build\":\"")) return false;
  for (uint32_t k = 0; k < kBuildIdChars; k++, i++) {
    if (sector[i] != (uint8_t)report_build_id[k]) return false;
  }
  if (!text(sector, &i, "\",\"at\":") || !number(sector, &i, &named_at) ||
      !text(sector, &i, ",\"sectors\":") || !number(sector, &i, sectors) ||
      !text(sector, &i, "}")) {
    return false;
  }
  return named_at == at && *sectors >= 2 && *sectors <= total && at <= total - *sectors;
}

// A FAT12 or FAT16 volume as its boot sector describes it, in blocks from
// the volume's start.
struct Volume {
  uint32_t start, per_cluster, fat, root, roots, data, clusters, total;
  bool fat16;
};

// The boot sector in `sector` at block `start`.  Its fields are the
// device's word: each is held to what a FAT volume can have before it is
// used.  FAT32 (no root directory region) is not ours.
bool read_volume(uint32_t start, Volume& v) {
  uint32_t bytes = le16(sector + kBytesPerSector), per_cluster = sector[kSectorsPerCluster];
  uint32_t reserved = le16(sector + kReservedSectors), fats = sector[kFatCount];
  uint32_t roots = le16(sector + kRootEntries), total = le16(sector + kTotalSectors16);
  uint32_t fat_size = le16(sector + kFatSize16);
  if (total == 0) total = le32(sector + kTotalSectors32);
  if (bytes != kMsdBlock || per_cluster == 0 || (per_cluster & (per_cluster - 1)) ||
      reserved == 0 || fats == 0 || fats > 2 || fat_size == 0 || roots == 0) {
    return false;
  }
  v.start = start;
  v.per_cluster = per_cluster;
  v.fat = reserved;
  v.root = reserved + fats * fat_size;
  v.roots = roots;
  v.data = v.root + (roots * kDirEntryBytes + kMsdBlock - 1) / kMsdBlock;
  if (v.data >= total) return false;
  v.clusters = (total - v.data) / per_cluster;
  v.fat16 = v.clusters >= kFat12Clusters;
  if (v.clusters >= kFat16Clusters) return false;
  // The FAT must hold an entry for every cluster.
  if ((uint64_t)(v.clusters + 2) * (v.fat16 ? 2 : 3) / (v.fat16 ? 1 : 2) >
      (uint64_t)fat_size * kMsdBlock) {
    return false;
  }
  v.total = total < rep.disk.blocks - start ? total : rep.disk.blocks - start;
  return true;
}

uint32_t fat_cached = 0xFFFFFFFF;

// One byte of the first FAT, through a one-block cache in `back`.
bool fat_byte(const Volume& v, uint32_t offset, uint8_t* out) {
  uint32_t lba = v.start + v.fat + offset / kMsdBlock;
  if (lba != fat_cached) {
    if (msd_read(rep.disk, lba, 1, back) != kMsdOk) return false;
    fat_cached = lba;
  }
  *out = back[offset % kMsdBlock];
  return true;
}

bool fat_entry(const Volume& v, uint32_t cluster, uint32_t* next) {
  uint8_t lo = 0, hi = 0;
  uint32_t at = v.fat16 ? cluster * 2 : cluster + cluster / 2;
  if (!fat_byte(v, at, &lo) || !fat_byte(v, at + 1, &hi)) return false;
  uint32_t word = lo | (uint32_t)hi << 8;
  *next = v.fat16 ? word : (cluster & 1 ? word >> 4 : word & 0xFFF);
  return true;
}

// A file's directory entry named `name` (8 + 3 characters, blank-padded) among
// `count` blocks at `lba`: its first cluster and size.
bool find_entry(uint32_t lba, uint32_t count, const char* name, uint32_t* cluster, uint32_t* size) {
  for (uint32_t b = 0; b < count; b++) {
    if (!read_block(lba + b)) return false;
    for (uint32_t e = 0; e < kMsdBlock; e += kDirEntryBytes) {
      const uint8_t* d = sector + e;
      if (d[0] == 0) return false;  // the end of the directory
      bool match = true;
      for (uint32_t k = 0; k < 11 && match; k++) match = d[k] == (uint8_t)name[k];
      uint8_t attr = d[kDirAttributes];
      if (!match || (attr & (kAttrVolume | kAttrDirectory))) continue;
      *cluster = le16(d + kDirFirstCluster);
      *size = le32(d + kDirSize);
      return true;
    }
  }
  return false;
}

// The header at `at` names a file the volume really holds: the root
// directory's entry names the file at that cluster with the header's
// length, and the file's clusters are one run.  Anything else (a file deleted or moved
// since, its old header left in free clusters) gets no write.
bool file_is_ours(const Volume& v, uint32_t at, uint32_t sectors) {
  if ((at - v.data) % v.per_cluster) return false;
  uint32_t first = 2 + (at - v.data) / v.per_cluster;
  uint32_t cluster = 0, size = 0;
  if (!find_entry(v.start + v.root, v.data - v.root, kFileName, &cluster, &size)) {
    return false;
  }
  if (cluster != first || size != sectors * kMsdBlock) return false;
  uint32_t count = (sectors + v.per_cluster - 1) / v.per_cluster;
  if (first - 2 + count > v.clusters) return false;
  fat_cached = 0xFFFFFFFF;
  for (uint32_t c = first; c < first + count; c++) {
    uint32_t next = 0;
    if (!fat_entry(v, c, &next)) return false;
    uint32_t end = v.fat16 ? kFat16End : kFat12End;
    if (c + 1 < first + count ? next != c + 1 : next < end) return false;
  }
  return true;
}

// A FAT volume at `vol`: the file is looked for at the start of its first
// clusters, and believed only where the volume's folder names it.
bool find_in_volume(uint32_t vol) {
  Volume v;
  if (vol >= rep.disk.blocks || !read_block(vol) || !read_volume(vol, v)) return false;
  for (uint32_t c = 0; c < kReportClusters && c < v.clusters; c++) {
    uint32_t at = v.data + c * v.per_cluster;
    uint32_t sectors = 0;
    if (at >= v.total || !read_block(vol + at)) return false;
    if (our_header(at, v.total, &sectors)) {
      if (!file_is_ours(v, at, sectors)) return false;
      rep.lba = vol + at;
      rep.sectors = sectors;
      return true;
    }
  }
  return false;
}

// The places a FAT volume starts: the disk's first block (a bare FAT
// image), the partitions of a master boot record, and the images of a CD's
// boot catalogue (the UEFI entry of a CD image written to a stick).
bool find_report() {
  if (!read_block(0)) return false;
  if (find_in_volume(0)) return true;
  if (!read_block(0)) return false;
  uint32_t parts[4] = {};
  if (sector[kBootSignature] == 0x55 && sector[kBootSignature + 1] == 0xAA) {
    for (uint32_t k = 0; k < 4; k++) {
      const uint8_t* e = sector + kPartitionTable + kPartitionEntry * k;
      if (e[kPartitionType] != 0) parts[k] = le32(e + kPartitionStart);
    }
  }
  for (uint32_t start : parts) {
    if (start && find_in_volume(start)) return true;
  }
  const char kElTorito[] = "\001CD001\001EL TORITO SPECIFICATION";
  if (!read_block(kBootRecordBlock * kCdBlocks)) return false;
  uint32_t i = 1;
  if (sector[0] != 0 || !text(sector, &i, kElTorito + 1)) return false;
  uint32_t catalog = le32(sector + kCatalogPointer);
  if (catalog >= rep.disk.blocks / kCdBlocks || !read_block(catalog * kCdBlocks)) return false;
  uint32_t images[kMsdBlock / kCatalogEntry] = {};
  for (uint32_t e = 1; e < kMsdBlock / kCatalogEntry; e++) {
    const uint8_t* entry = sector + kCatalogEntry * e;
    if (entry[0] == kBootable) images[e] = le32(entry + kEntryImage);
  }
  for (uint32_t cd_block : images) {
    if (cd_block && cd_block < rep.disk.blocks / kCdBlocks &&
        find_in_volume(cd_block * kCdBlocks)) {
      return true;
    }
  }
  return false;
}

void bind() {
  if (!build_id_set()) return;
  usb_poll();
  int count = usb_msd_count();
  for (int i = 0; i < count; i++) {
    UsbMsd dev;
    if (!usb_msd(i, dev) || !msd_open(dev, rep.disk)) continue;
    if (find_report()) {
      rep.state = kReportBound;
      rep.pos = 0;
      batch_first = 0;
      batch_n = 0;
      return;
    }
  }
}

// Writes `count` data sectors from `batch`, then reads them back.  The one
// check that keeps every write inside the file: data sector k is file
// sector k + 1, and the header's block is never among them.
bool write_data(uint32_t first, uint32_t count) {
  if (count == 0) return true;
  if (first >= rep.sectors - 1 || count > rep.sectors - 1 - first) return false;
  uint32_t lba = rep.lba + 1 + first;
  if (msd_write(rep.disk, lba, count, batch) != kMsdOk) return false;
  if (msd_read(rep.disk, lba, count, back) != kMsdOk) return false;
  for (uint32_t i = 0; i < count * kMsdBlock; i++) {
    if (back[i] != batch[i]) return false;
  }
  return true;
}

void broken() { rep.state = kReportBroken; }

// Puts bytes after `pos`, writing each batch of sectors as it fills.
void put(const char* p, uint32_t n) {
  for (uint32_t i = 0; i < n && rep.state == kReportBound; i++) {
    batch[batch_n++] = (uint8_t)p[i];
    rep.pos++;
    if (batch_n == kBatch) {
      if (!write_data(batch_first, kMsdMaxBlocks)) broken();
      batch_first += kMsdMaxBlocks;
      batch_n = 0;
    }
  }
}

// The sectors begun, the rest of the last one zero; that last one stays
// at the batch's start for the next flush.
void write_tail() {
  if (rep.state != kReportBound || batch_n == 0) return;
  uint32_t count = (batch_n + kMsdBlock - 1) / kMsdBlock;
  for (uint32_t i = batch_n; i < count * kMsdBlock; i++) batch[i] = 0;
  if (!write_data(batch_first, count)) {
    broken();
    return;
  }
  uint32_t whole = batch_n / kMsdBlock;
  if (whole == 0) return;
  uint32_t part = batch_n - whole * kMsdBlock;
  for (uint32_t i = 0; i < part; i++) batch[i] = batch[whole * kMsdBlock + i];
  batch_first += whole;
  batch_n = part;
}

uint32_t room(bool reserve) {
  uint32_t capacity = (rep.sectors - 1) * kMsdBlock;
  // A file no larger than the reserve holds the verdict and its note only.
  uint32_t kept = capacity > kReportReserve ? capacity - kReportReserve : 0;
  uint32_t limit = reserve ? capacity : kept;
  return limit > rep.pos ? limit - rep.pos : 0;
}

// One line of our own, checksummed like the kept ones.
void put_note(const char* ev, const char* key, uint32_t value, bool reserve) {
  char body[96], line[128];
  uint32_t n = 0;
  const char* parts[] = {"{\"ev\":\"", ev, "\",\"", key, "\":"};
  for (const char* s : parts) {
    for (; *s; s++) body[n++] = *s;
  }
  char digits[10];
  uint32_t d = 0;
  do {
    digits[d++] = (char)('0' + value % 10);
    value /= 10;
  } while (value);
  while (d) body[n++] = digits[--d];
  uint32_t left = room(reserve);
  uint32_t len = checksum_line(line, left < sizeof line ? left : sizeof line, body, n);
  put(line, len);
}

bool is_verdict(const char* line, uint32_t n) {
  const char kVerdict[] = "{\"ev\":\"verdict\"";
  if (n < sizeof kVerdict - 1) return false;
  for (uint32_t i = 0; i + 1 < sizeof kVerdict; i++) {
    if (line[i] != kVerdict[i]) return false;
  }
  return true;
}

void put_lines(const char* text, uint32_t n, bool final) {
  uint32_t start = 0;
  for (uint32_t i = 0; i < n; i++) {
    if (text[i] != '\n') continue;
    uint32_t len = i + 1 - start;
    // Once a line found the file full, the later ones are left out too, so
    // that the file is the run's beginning, whole; the verdict may use the
    // reserve.
    bool verdict = final && is_verdict(text + start, len);
    if ((verdict || !rep.lost) && len <= room(verdict)) {
      put(text + start, len);
    } else {
      rep.lost++;
    }
    start = i + 1;
  }
}

}  // namespace

void report_flush(bool final) {
  if (rep.state == kReportLooking) bind();
  if (rep.state != kReportBound) return;
  uint32_t n = 0, lost = 0;
  const char* text = capture_hold(&n, &lost);
  if (lost) put_note("report_lost", "lines", lost, false);
  put_lines(text, n, final);
  capture_release();
  if (rep.lost && (!rep.full_noted || final)) {
    put_note("report_full", "lost", rep.lost, true);
    rep.full_noted = true;
  }
  write_tail();
}

ReportState report_state() { return rep.state; }

void report_reset() {
  rep = {};
  batch_first = 0;
  batch_n = 0;
}
