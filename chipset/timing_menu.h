// The memory-timing menus, opened from the configuration menu.
#pragma once

extern "C" void get_menu();
