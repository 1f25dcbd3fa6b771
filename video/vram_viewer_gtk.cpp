// The VRAM viewer window. Each page is a homogeneous table of 54 rows and
// 80 columns; images sit in event boxes so that they receive clicks, at the
// top-left of their box with the small margins the click texts expect.
// Nothing here writes emulated memory: the pictures and texts come from
// video/vram_view.cpp, which only reads it.
#include "video/vram_viewer.h"

#include <gtk/gtk.h>

#include "frontend/tool_window.h"
#include "memory/bus.h"
#include "memory/cartridge.h"
#include "video/vram_view.h"

GB_VramViewer vram_viewer;

namespace {

constexpr int kRows = 54;
constexpr int kColumns = 80;

void Attach(GtkWidget *table, GtkWidget *child, int left, int right, int top, int bottom) {
  gtk_table_attach_defaults(GTK_TABLE(table), child, left, right, top, bottom);
}

// A text box: a read-only text view in a frame with inward shadow.
GtkTextBuffer *AddTextBox(GtkWidget *table, const char *text, int top, int bottom) {
  GtkWidget *frame = gtk_frame_new(nullptr);
  gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_IN);
  GtkWidget *view = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), FALSE);
  // The boxes are narrow: a smaller face keeps every line in view.
  PangoFontDescription *font = pango_font_description_from_string("Sans 8");
  gtk_widget_modify_font(view, font);
  pango_font_description_free(font);
  gtk_container_add(GTK_CONTAINER(frame), view);
  Attach(table, frame, 58, 78, top, bottom);
  GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  gtk_text_buffer_set_text(buffer, text, -1);
  return buffer;
}

// An image of the given size; with `click`, inside an event box whose
// button presses go to `click` with `data`. (x_pad, y_pad) is the image's
// place inside its box.
void AddImage(GtkWidget *table, GB_VramImage *image, int width, int height, int left, int right,
              int top, int bottom, int x_pad, int y_pad, GCallback click, gpointer data) {
  image->pixbuf = GB_VramNewImage(width, height);
  gdk_pixbuf_fill(image->pixbuf, 0);
  image->image = gtk_image_new_from_pixbuf(image->pixbuf);
  gtk_misc_set_alignment(GTK_MISC(image->image), 0.0f, 0.0f);
  gtk_misc_set_padding(GTK_MISC(image->image), x_pad, y_pad);
  GtkWidget *child = image->image;
  image->event_box = nullptr;
  if (click) {
    image->event_box = gtk_event_box_new();
    gtk_widget_add_events(image->event_box, GDK_BUTTON_PRESS_MASK);
    gtk_container_add(GTK_CONTAINER(image->event_box), image->image);
    g_signal_connect(image->event_box, "button-press-event", click, data);
    child = image->event_box;
  }
  Attach(table, child, left, right, top, bottom);
}

// Shows the image's redrawn picture.
void Show(GB_VramImage *image) {
  gtk_image_set_from_pixbuf(GTK_IMAGE(image->image), image->pixbuf);
}

GtkWidget *AddPage(const char *label, GCallback update) {
  GtkWidget *table = gtk_table_new(kRows, kColumns, TRUE);
  GtkWidget *button = gtk_button_new_with_label("Update");
  g_signal_connect(button, "clicked", update, nullptr);
  Attach(table, button, 58, 78, 1, 9);
  int page = gtk_notebook_append_page(GTK_NOTEBOOK(vram_viewer.notebook), table,
                                      gtk_label_new(label));
  vram_viewer.update[page] = button;
  return table;
}

// Click coordinates are the event's, truncated; a press far outside the
// box (a grab) is limited to the grid by the click functions.
int Coordinate(gdouble value) {
  if (value < -1e6) return -1000000;
  if (value > 1e6) return 1000000;
  return static_cast<int>(value);
}

// A click's text, from the click function of its image, into the page's
// text box.
template <typename Click>
void ShowClickText(GtkTextBuffer *buffer, const GdkEventButton *event, Click click) {
  char text[VRAM_TEXT_SIZE];
  click(Coordinate(event->x), Coordinate(event->y), text, static_cast<int>(sizeof text));
  gtk_text_buffer_set_text(buffer, text, -1);
}

// --- Tiles --------------------------------------------------------------

void RefreshTiles() {
  for (uint32_t bank = 0; bank < 2; bank++) {
    GB_VramDrawTiles(vram_viewer.tiles[bank].pixbuf, bank);
    Show(&vram_viewer.tiles[bank]);
  }
  GB_VramDrawTileZoom(vram_viewer.tile_zoom.pixbuf);
  Show(&vram_viewer.tile_zoom);
}

gboolean OnTilesClick(GtkWidget *, GdkEventButton *event, gpointer data) {
  const uint32_t bank = static_cast<uint32_t>(GPOINTER_TO_INT(data));
  ShowClickText(vram_viewer.tiles_text, event, [bank](int x, int y, char *text, int size) {
    GB_VramTileClick(bank, x, y, text, size);
  });
  RefreshTiles();
  return TRUE;
}

void BuildTiles() {
  GtkWidget *table = AddPage("Tiles", G_CALLBACK(RefreshTiles));
  Attach(table, gtk_label_new("Bank 0"), 1, 29, 2, 5);
  Attach(table, gtk_label_new("Bank 1"), 29, 57, 2, 5);
  for (int bank = 0; bank < 2; bank++)
    AddImage(table, &vram_viewer.tiles[bank], VRAM_TILES_W, VRAM_TILES_H, 1 + 28 * bank,
             29 + 28 * bank, 5, 45, 4, 4, G_CALLBACK(OnTilesClick), GINT_TO_POINTER(bank));
  vram_viewer.tiles_text = AddTextBox(table, vram_tiles_initial_text, 10, 20);
  AddImage(table, &vram_viewer.tile_zoom, VRAM_TILE_ZOOM_W, VRAM_TILE_ZOOM_H, 58, 78, 22, 42, 0,
           0, nullptr, nullptr);
  RefreshTiles();
}

// --- Maps ---------------------------------------------------------------

void RefreshMaps() {
  GB_VramDrawMap(vram_viewer.map.pixbuf);
  Show(&vram_viewer.map);
}

gboolean OnMapClick(GtkWidget *, GdkEventButton *event, gpointer) {
  ShowClickText(vram_viewer.maps_text, event, GB_VramMapClick);
  return TRUE;
}

void OnTileBaseToggled(GtkToggleButton *first, gpointer) {
  vram_view.viewer_tile_select = gtk_toggle_button_get_active(first) ? 0 : 1;
  RefreshMaps();
}

void OnMapBaseToggled(GtkToggleButton *first, gpointer) {
  vram_view.viewer_map_select = gtk_toggle_button_get_active(first) ? 0 : 1;
  RefreshMaps();
}

// A framed pair of radio buttons; the first is active, and its "toggled"
// (which fires whichever of the two becomes active) goes to `toggled`.
void AddRadioPair(GtkWidget *table, const char *title, const char *first, const char *second,
                  int top, int bottom, GtkWidget **buttons, GCallback toggled) {
  GtkWidget *frame = gtk_frame_new(title);
  gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_IN);
  GtkWidget *box = gtk_vbox_new(TRUE, 2);
  buttons[0] = gtk_radio_button_new_with_label(nullptr, first);
  buttons[1] = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(buttons[0]), second);
  gtk_box_pack_start(GTK_BOX(box), buttons[0], TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), buttons[1], TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(frame), box);
  g_signal_connect(buttons[0], "toggled", toggled, nullptr);
  Attach(table, frame, 58, 78, top, bottom);
}

void BuildMaps() {
  GtkWidget *table = AddPage("Maps", G_CALLBACK(RefreshMaps));
  AddImage(table, &vram_viewer.map, VRAM_MAP_W, VRAM_MAP_H, 2, 54, 1, 53, 0, 1,
           G_CALLBACK(OnMapClick), nullptr);
  AddRadioPair(table, "Tile base", "0x8000", "0x8800", 10, 20, vram_viewer.tile_base,
               G_CALLBACK(OnTileBaseToggled));
  AddRadioPair(table, "Map base", "0x9800", "0x9C00", 21, 31, vram_viewer.map_base,
               G_CALLBACK(OnMapBaseToggled));
  vram_viewer.maps_text = AddTextBox(table, vram_maps_initial_text, 32, 52);
  // The page opens on what the background uses now: LCDC bit 4 picks the
  // tile data (1: 8000), bit 3 the map (1: 9C00). The buttons still choose.
  if (cart.loaded) {
    const uint32_t lcdc = mem.io_mem[REG_LCDC];
    if (!(lcdc & 0x10)) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(vram_viewer.tile_base[1]), TRUE);
    if (lcdc & 0x08) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(vram_viewer.map_base[1]), TRUE);
  }
  RefreshMaps();
}

// --- Sprites ------------------------------------------------------------

void RefreshSprites() {
  GB_VramDrawSprites(vram_viewer.sprites.pixbuf);
  Show(&vram_viewer.sprites);
  GB_VramDrawSpriteZoom(vram_viewer.sprite_zoom.pixbuf);
  Show(&vram_viewer.sprite_zoom);
}

gboolean OnSpritesClick(GtkWidget *, GdkEventButton *event, gpointer) {
  ShowClickText(vram_viewer.sprites_text, event, GB_VramSpriteClick);
  RefreshSprites();
  return TRUE;
}

void BuildSprites() {
  GtkWidget *table = AddPage("Sprites", G_CALLBACK(RefreshSprites));
  AddImage(table, &vram_viewer.sprites, VRAM_SPRITES_W, VRAM_SPRITES_H, 2, 54, 1, 53, 1, 1,
           G_CALLBACK(OnSpritesClick), nullptr);
  vram_viewer.sprites_text = AddTextBox(table, vram_sprites_initial_text, 10, 26);
  AddImage(table, &vram_viewer.sprite_zoom, VRAM_SPRITE_ZOOM_W, VRAM_SPRITE_ZOOM_H, 58, 78, 27,
           53, 0, 0, nullptr, nullptr);
  RefreshSprites();
}

// --- Palettes -----------------------------------------------------------

void RefreshPalettes() {
  for (int sprites = 0; sprites < 2; sprites++) {
    GB_VramDrawPalettes(vram_viewer.palettes[sprites].pixbuf, sprites);
    Show(&vram_viewer.palettes[sprites]);
  }
}

gboolean OnPaletteClick(GtkWidget *, GdkEventButton *event, gpointer data) {
  const int sprites = GPOINTER_TO_INT(data);
  ShowClickText(vram_viewer.palettes_text, event, [sprites](int x, int y, char *text, int size) {
    GB_VramPaletteClick(sprites, x, y, text, size);
  });
  return TRUE;
}

void BuildPalettes() {
  GtkWidget *table = AddPage("Palettes", G_CALLBACK(RefreshPalettes));
  Attach(table, gtk_label_new("Background"), 3, 26, 2, 5);
  Attach(table, gtk_label_new("Sprite"), 31, 54, 2, 5);
  for (int sprites = 0; sprites < 2; sprites++)
    AddImage(table, &vram_viewer.palettes[sprites], VRAM_PALETTES_W, VRAM_PALETTES_H,
             3 + 28 * sprites, 26 + 28 * sprites, 6, 51, 0, 0, G_CALLBACK(OnPaletteClick),
             GINT_TO_POINTER(sprites));
  vram_viewer.palettes_text = AddTextBox(table, vram_palettes_initial_text, 10, 35);
  RefreshPalettes();
}

void ReleaseImages() {
  GB_VramImage *images[] = {&vram_viewer.tiles[0], &vram_viewer.tiles[1], &vram_viewer.tile_zoom,
                            &vram_viewer.map,      &vram_viewer.sprites,  &vram_viewer.sprite_zoom,
                            &vram_viewer.palettes[0], &vram_viewer.palettes[1]};
  for (GB_VramImage *image : images) {
    if (image->pixbuf) g_object_unref(image->pixbuf);
    *image = GB_VramImage{};
  }
}

// However the window goes, everything that belongs to it goes too.
void OnDestroy(GtkWidget *window, gpointer) {
  if (window != vram_viewer.window) return;
  ReleaseImages();
  vram_viewer = GB_VramViewer{};
}

gboolean OnDelete(GtkWidget *, GdkEvent *, gpointer) {
  GB_VramViewerClose();
  return TRUE;  // already destroyed
}

}  // namespace

void GB_VramViewerOpen(GtkWidget *parent) {
  if (vram_viewer.vram_viewer_open) return;
  vram_viewer.vram_viewer_open = 1;
  GB_VramViewReset();
  GtkWidget *window = GB_ToolWindowNew(parent, "Tovaki - VRAM Viewer", 400, 300, 450, 150);
  vram_viewer.window = window;
  g_signal_connect(window, "delete_event", G_CALLBACK(OnDelete), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(OnDestroy), nullptr);

  vram_viewer.notebook = gtk_notebook_new();
  BuildTiles();
  BuildMaps();
  BuildSprites();
  BuildPalettes();
  gtk_container_add(GTK_CONTAINER(window), vram_viewer.notebook);
  gtk_widget_realize(window);
  gtk_widget_show_all(window);
}

void GB_VramViewerRefresh() {
  if (!vram_viewer.vram_viewer_open || !vram_viewer.window) return;
  RefreshTiles();
  RefreshMaps();
  RefreshSprites();
  RefreshPalettes();
}

void GB_VramViewerClose() {
  if (!vram_viewer.window) return;
  gtk_widget_destroy(vram_viewer.window);  // OnDestroy releases the rest
}
