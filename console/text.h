// The text screen's size, and whole numbers written as text.
#pragma once

#include <stdint.h>

constexpr int kRows = 25;
constexpr int kCols = 80;

extern "C" {
char* itoa(char* buf, int32_t value);
void reverse(char* text);
}
