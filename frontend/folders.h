// Where the program keeps its files. Run from any folder of its own (the
// build folder, a copied program), everything stays beside the program as
// it always did. Installed (the program in <prefix>/bin/ beside
// <prefix>/share/applications/tovaki.desktop, or a program folder it cannot
// write), the settings and boot ROMs come from $XDG_CONFIG_HOME/tovaki/
// (~/.config/tovaki/) and pictures go to $XDG_PICTURES_DIR/tovaki/
// (~/Pictures/tovaki/) (core).
#pragma once

struct GB_Folders {
  bool installed;
  char *pictures_dir;  // installed: the pictures folder with a trailing '/'
};
extern GB_Folders folders;

// True when `program_dir` (with its trailing '/') is an installed program's.
bool GB_IsInstalledProgramDir(const char *program_dir);
// Called once program_dir is known: when installed, program_dir becomes the
// settings folder (made when missing) and pictures_dir is set. Reads the
// environment; returns false when no home folder is known (then nothing
// changes).
bool GB_ChooseFolders();
// Makes `path` and its missing parents (mode 0755); true when it is a
// folder afterwards.
bool GB_MakeFolders(const char *path);
