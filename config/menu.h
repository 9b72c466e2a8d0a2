// The configuration menu, opened with C from the run-time key handler.
#pragma once

extern "C" {
void get_config();
void popup();
void popclear();
void popdown();
}
