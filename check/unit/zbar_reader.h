// What an independent decoder, zbarimg, reads from a picture of modules:
// the test draws it as a plain PBM, 4 pixels a module, dark where `dark`
// says.
#pragma once

#include <stdint.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

inline std::string zbar_read(int32_t width, int32_t height,
                             const std::function<bool(int32_t y, int32_t x)>& dark) {
  char path[] = "/tmp/sievetron-qr-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return "(no temporary file)";
  FILE* f = fdopen(fd, "w");
  const int32_t scale = 4;
  fprintf(f, "P1\n%d %d\n", width * scale, height * scale);
  for (int32_t y = 0; y < height * scale; y++) {
    for (int32_t x = 0; x < width * scale; x++) fputs(dark(y / scale, x / scale) ? "1 " : "0 ", f);
    fputc('\n', f);
  }
  fclose(f);
  std::string cmd = std::string("zbarimg -q --raw ") + path + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[256];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  int rc = p ? pclose(p) : -1;
  unlink(path);
  if (rc != 0 && out.empty()) return "(zbarimg read nothing: tools/need.sh test installs it)";
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}
