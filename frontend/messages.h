// Reporting, for the front end: the machine's own functions (core/messages.h).
#pragma once

#include "core/messages.h"
