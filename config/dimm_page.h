// The menu's page of memory devices: the machine's identity and every
// device the firmware's SMBIOS tables list, in the menu's window.
#pragma once

// Five devices a page, a key for the next; after the last page (or at
// once without devices) a key goes back to the menu.
void show_dimm_page();
