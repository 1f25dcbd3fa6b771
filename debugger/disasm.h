// The disassembler used by the debugger panes.
#pragma once

#include <cstdint>
