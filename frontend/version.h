// The program's version, shown by "tovaki --version" and the about dialog.
#pragma once

#define TOVAKI_VERSION "0.1"
