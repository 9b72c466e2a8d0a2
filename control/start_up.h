// The start-up checklist of a fresh run.
#pragma once

extern "C" {
// Runs once per run, on the first entry at the low address and after every
// restart: the machine identified, the screen painted, the pass estimated.
void init();
}
