// The tester's version, as the log's start line and the result code give it.
#pragma once

constexpr char kVersion[] = "1.50";
