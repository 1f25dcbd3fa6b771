// The VRAM viewer window "Tovaki - VRAM Viewer" (desktop): four notebook
// pages (Tiles, Maps, Sprites, Palettes) with the pictures and click texts
// of video/vram_view.h. Pages are drawn when built and by their "Update"
// buttons and clicks, never by the running game.
#pragma once

#include <cstdint>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkTextBuffer GtkTextBuffer;
typedef struct _GdkPixbuf GdkPixbuf;

// What one image shows: its picture, the image widget and, for the
// clickable ones, the event box around it.
struct GB_VramImage {
  GdkPixbuf *pixbuf;
  GtkWidget *image;
  GtkWidget *event_box;  // null for the zoomed tile and sprite
};

struct GB_VramViewer {
  uint32_t vram_viewer_open;  // 1 while the window exists
  GtkWidget *window;
  GtkWidget *notebook;
  GB_VramImage tiles[2];  // banks 0 and 1
  GB_VramImage tile_zoom;
  GB_VramImage map;
  GB_VramImage sprites;
  GB_VramImage sprite_zoom;
  GB_VramImage palettes[2];  // background, sprite
  GtkTextBuffer *tiles_text, *maps_text, *sprites_text, *palettes_text;
  GtkWidget *update[4];       // each page's "Update" button, in page order
  GtkWidget *tile_base[2];    // radio buttons "0x8000", "0x8800"
  GtkWidget *map_base[2];     // radio buttons "0x9800", "0x9C00"
};
extern GB_VramViewer vram_viewer;

// The "DBShowVRAM" action: builds and shows the window transient for
// `parent` with fresh selections; does nothing while it is open.
void GB_VramViewerOpen(GtkWidget *parent);
// Redraws every page from the machine as it is now (the debugger's break);
// does nothing while the window is closed.
void GB_VramViewerRefresh();
// The window's close request: releases the window, its widgets and images.
void GB_VramViewerClose();
