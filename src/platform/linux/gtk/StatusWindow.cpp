#include "platform/linux/gtk/StatusWindow.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/gtk/GObjectPtr.h"
#include "platform/linux/gtk/Icon.h"
#include "platform/linux/gtk/Layout.h"
#include "platform/linux/gtk/Text.h"

namespace tavrel::platform::gtk {
namespace {

// The Windows colours the window is designed in (clBtnFace and friends); the window
// keeps them whatever the desktop theme, so that it looks the same on both systems.
struct Rgb {
  double red, green, blue;
};
Rgb ColourOf(ui::ColourRole role) {
  switch (role) {
    case ui::ColourRole::ButtonFace:
      return {0xF0 / 255.0, 0xF0 / 255.0, 0xF0 / 255.0};
    case ui::ColourRole::ButtonShadow:
      return {0xA0 / 255.0, 0xA0 / 255.0, 0xA0 / 255.0};
    case ui::ColourRole::ButtonHighlight:
      return {1.0, 1.0, 1.0};
    case ui::ColourRole::Link:
      return {0.0, 0.0, 1.0};
    case ui::ColourRole::WindowText:
      break;
  }
  return {0.0, 0.0, 0.0};
}

void SetColour(cairo_t* cr, ui::ColourRole role) {
  const Rgb colour = ColourOf(role);
  cairo_set_source_rgb(cr, colour.red, colour.green, colour.blue);
}

class GtkStatusWindow final : public DesktopWindow {
 public:
  explicit GtkStatusWindow(std::function<void()> onCloseQuery)
      : onCloseQuery_(std::move(onCloseQuery)) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(window_);
    GdkScreen* screen = gtk_widget_get_screen(window_);
    layout_ = MakeLayout(screen != nullptr ? gdk_screen_get_resolution(screen) : -1.0,
                         [this](const DrawnFont& font) { return TextHeight(font); });

    gtk_window_set_title(window, std::string(ui::kWindow.caption).c_str());
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_keep_above(window, TRUE);
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
    gtk_window_set_default_size(window, layout_.client.width, layout_.client.height);
    GList* icons = nullptr;
    for (const GObjectPtr<GdkPixbuf>& image : ProgramIcon()) {
      icons = g_list_append(icons, image.get());
    }
    gtk_window_set_icon_list(window, icons);
    g_list_free(icons);

    area_ = gtk_drawing_area_new();
    gtk_widget_set_size_request(area_, layout_.client.width, layout_.client.height);
    gtk_widget_add_events(area_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                     GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK);
    gtk_container_add(GTK_CONTAINER(window_), area_);
    gtk_widget_show(area_);

    g_signal_connect(area_, "draw", G_CALLBACK(OnDraw), this);
    g_signal_connect(area_, "button-press-event", G_CALLBACK(OnButtonPress), this);
    g_signal_connect(area_, "button-release-event", G_CALLBACK(OnButtonRelease), this);
    g_signal_connect(area_, "motion-notify-event", G_CALLBACK(OnMotion), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(OnConfigure), this);

    // A tool window's frame: caption and close button only, no minimise or maximise.
    gtk_widget_realize(window_);
    if (GdkWindow* surface = gtk_widget_get_window(window_)) {
      gdk_window_set_functions(surface, static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_CLOSE));
      gdk_window_set_decorations(surface, static_cast<GdkWMDecoration>(
                                              GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU));
    }
    PlaceInCorner(layout_.client.width, layout_.client.height);
  }

  ~GtkStatusWindow() override {
    // Disconnects every handler that points at this object along with the widgets.
    gtk_widget_destroy(window_);
  }

  GtkStatusWindow(const GtkStatusWindow&) = delete;
  GtkStatusWindow& operator=(const GtkStatusWindow&) = delete;

  void SetText(std::string_view control, const std::string& text) noexcept override {
    try {
      for (DrawnControl& item : layout_.controls) {
        if (item.design->name != control) continue;
        item.text = DisplayText(text);
        gtk_widget_queue_draw(area_);
      }
    } catch (...) {
      // Out of memory for a label text: the label keeps its old one.
    }
  }

  std::string Text(std::string_view control) const override {
    for (const DrawnControl& item : layout_.controls) {
      if (item.design->name == control) return item.text;
    }
    return {};
  }

  void Show() noexcept override {
    if (closed_) return;
    gtk_window_present(GTK_WINDOW(window_));
  }

 private:
  // Where the window's outer frame goes: the first monitor's work area less 10 pixels at
  // the right and bottom. South-east gravity asks the window manager to put the frame's
  // outer corner where the client's corner is requested, so the frame (unknown until the
  // window is mapped) is accounted for; the first configure after mapping corrects the
  // place for a manager that does not honour the gravity.
  void PlaceInCorner(int outerWidth, int outerHeight) {
    const std::optional<ui::Edges> area = FirstWorkArea();
    if (!area) return;
    const ui::Point place = ui::CornerPlacement(*area, ui::Size{outerWidth, outerHeight});
    gtk_window_set_gravity(GTK_WINDOW(window_), GDK_GRAVITY_SOUTH_EAST);
    // With south-east gravity the position names the client's top-left corner as if the
    // frame's bottom-right corner were the client's.
    gtk_window_move(GTK_WINDOW(window_), place.x + outerWidth - layout_.client.width,
                    place.y + outerHeight - layout_.client.height);
  }

  // The work area of GDK's monitor 0 (not searched for the primary one).
  std::optional<ui::Edges> FirstWorkArea() const {
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkMonitor* monitor = display != nullptr ? gdk_display_get_monitor(display, 0) : nullptr;
    if (monitor == nullptr) return std::nullopt;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    return ui::Edges{area.x, area.y, area.x + area.width, area.y + area.height};
  }

  void CheckPlace() {
    GdkWindow* window = gtk_widget_get_window(window_);
    if (window == nullptr || !gtk_widget_get_mapped(window_)) return;
    GdkRectangle frame{};
    gdk_window_get_frame_extents(window, &frame);
    // The manager has not framed the window yet: wait for the next configure.
    if (frame.width <= layout_.client.width && frame.height <= layout_.client.height &&
        ++configuresWithoutFrame_ < 3) {
      return;
    }
    placeChecked_ = true;
    const std::optional<ui::Edges> area = FirstWorkArea();
    if (!area) return;
    const ui::Point place = ui::CornerPlacement(*area, ui::Size{frame.width, frame.height});
    if (frame.x != place.x || frame.y != place.y) PlaceInCorner(frame.width, frame.height);
  }

  void Draw(cairo_t* cr) {
    SetColour(cr, ui::ColourRole::ButtonFace);
    cairo_paint(cr);
    for (const DrawnControl& item : layout_.controls) {
      cairo_save(cr);
      switch (item.design->kind) {
        case ui::ControlKind::Bevel:
          DrawBevelLine(cr, item);
          break;
        case ui::ControlKind::Image:
          DrawIcon(cr, item);
          break;
        case ui::ControlKind::Label:
          DrawLabel(cr, item);
          break;
      }
      cairo_restore(cr);
    }
  }

  // A lowered line along the top edge: a shadow row, then a highlight row.
  static void DrawBevelLine(cairo_t* cr, const DrawnControl& item) {
    SetColour(cr, ui::ColourRole::ButtonShadow);
    cairo_rectangle(cr, item.bounds.left, item.bounds.top, item.bounds.width, 1);
    cairo_fill(cr);
    SetColour(cr, ui::ColourRole::ButtonHighlight);
    cairo_rectangle(cr, item.bounds.left, item.bounds.top + 1, item.bounds.width, 1);
    cairo_fill(cr);
  }

  // The program's icon at its own size from the top-left corner: the image nearest the
  // control's size, never stretched.
  static void DrawIcon(cairo_t* cr, const DrawnControl& item) {
    const auto& images = ProgramIcon();
    if (images.empty()) return;
    const GdkPixbuf* best = images.front().get();
    for (const auto& image : images) {
      if (gdk_pixbuf_get_width(image.get()) >= item.bounds.width) best = image.get();
    }
    const ui::Rect& box = item.bounds;
    cairo_rectangle(cr, box.left, box.top, box.width, box.height);
    cairo_clip(cr);
    gdk_cairo_set_source_pixbuf(cr, best, box.left, box.top);
    cairo_paint(cr);
  }

  static void SetFont(PangoLayout* layout, const DrawnFont& drawn) {
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, drawn.families.c_str());
    pango_font_description_set_absolute_size(font, drawn.pixelHeight * PANGO_SCALE);
    pango_font_description_set_weight(font, drawn.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
  }

  // The height of one line of text in a font, as the scaling rule measures it.
  int TextHeight(const DrawnFont& font) const {
    GObjectPtr<PangoLayout> layout(gtk_widget_create_pango_layout(window_, "0"));
    SetFont(layout.get(), font);
    int height = 0;
    pango_layout_get_pixel_size(layout.get(), nullptr, &height);
    return height;
  }

  GObjectPtr<PangoLayout> LabelLayout(const DrawnControl& item) const {
    GObjectPtr<PangoLayout> layout(gtk_widget_create_pango_layout(area_, item.text.c_str()));
    SetFont(layout.get(), item.font);
    if (item.font.underline) {
      PangoAttrList* attributes = pango_attr_list_new();
      pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
      pango_layout_set_attributes(layout.get(), attributes);
      pango_attr_list_unref(attributes);
    }
    if (item.design->wordWrap) {
      pango_layout_set_width(layout.get(), item.bounds.width * PANGO_SCALE);
      pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD);
    }
    return layout;
  }

  // A label sized to its text takes its text's extent; a fixed one keeps its box.
  GdkRectangle LabelBox(const DrawnControl& item, PangoLayout* layout) const {
    const ui::Rect& b = item.bounds;
    if (!item.design->autoSize) return {b.left, b.top, b.width, b.height};
    int width = 0;
    int height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    return {b.left, b.top, width, height};
  }

  void DrawLabel(cairo_t* cr, const DrawnControl& item) const {
    const GObjectPtr<PangoLayout> layout = LabelLayout(item);
    const GdkRectangle box = LabelBox(item, layout.get());
    // Fixed labels cut off what does not fit at their edges: no ellipsis, no wrap.
    cairo_rectangle(cr, box.x, box.y, box.width, box.height);
    cairo_clip(cr);
    int x = box.x;
    if (item.design->alignment == ui::Alignment::Right) {
      int width = 0;
      pango_layout_get_pixel_size(layout.get(), &width, nullptr);
      x = box.x + box.width - width;
    }
    SetColour(cr, item.design->colour);
    cairo_move_to(cr, x, box.y);
    pango_cairo_show_layout(cr, layout.get());
  }

  // The link under a point of the client area, the last drawn winning.
  const DrawnControl* LinkAt(double x, double y) const {
    const DrawnControl* found = nullptr;
    for (const DrawnControl& item : layout_.controls) {
      if (item.design->kind != ui::ControlKind::Label || !item.design->opensLink) continue;
      const GObjectPtr<PangoLayout> layout = LabelLayout(item);
      const GdkRectangle box = LabelBox(item, layout.get());
      if (x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height) {
        found = &item;
      }
    }
    return found;
  }

  const DrawnControl* HandAt(double x, double y) const {
    const DrawnControl* link = LinkAt(x, y);
    return link != nullptr && link->design->cursor == ui::Cursor::HandPoint ? link : nullptr;
  }

  void OpenLink(const DrawnControl& item) {
    // The desktop's default handler for the address; what it does is not looked at.
    const std::string address = ui::LinkAddress(item.text);
    GError* error = nullptr;
    gtk_show_uri_on_window(GTK_WINDOW(window_), address.c_str(), gtk_get_current_event_time(),
                           &error);
    g_clear_error(&error);
  }

  // The GTK callbacks: nothing may escape into GTK's C code.
  static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer self) {
    try {
      static_cast<GtkStatusWindow*>(self)->Draw(cr);
    } catch (...) {
    }
    return TRUE;
  }

  static gboolean OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer self) {
    try {
      auto* window = static_cast<GtkStatusWindow*>(self);
      if (event->button == GDK_BUTTON_PRIMARY && event->type == GDK_BUTTON_PRESS) {
        window->pressed_ = window->LinkAt(event->x, event->y);
      }
    } catch (...) {
    }
    return FALSE;
  }

  static gboolean OnButtonRelease(GtkWidget*, GdkEventButton* event, gpointer self) {
    try {
      auto* window = static_cast<GtkStatusWindow*>(self);
      if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
      const DrawnControl* pressed = std::exchange(window->pressed_, nullptr);
      // A click is a press and a release on the same link.
      if (pressed != nullptr && pressed == window->LinkAt(event->x, event->y)) {
        window->OpenLink(*pressed);
      }
    } catch (...) {
    }
    return FALSE;
  }

  static gboolean OnMotion(GtkWidget* widget, GdkEventMotion* event, gpointer self) {
    try {
      auto* window = static_cast<GtkStatusWindow*>(self);
      const bool hand = window->HandAt(event->x, event->y) != nullptr;
      if (hand != window->handShown_) {
        window->handShown_ = hand;
        if (hand && !window->hand_) {
          window->hand_ = GObjectPtr<GdkCursor>(
              gdk_cursor_new_from_name(gtk_widget_get_display(widget), "pointer"));
        }
        gdk_window_set_cursor(gtk_widget_get_window(widget), hand ? window->hand_.get() : nullptr);
      }
    } catch (...) {
    }
    return FALSE;
  }

  // The window manager's close: the close query, then the window hides for good.
  static gboolean OnDelete(GtkWidget* widget, GdkEvent*, gpointer self) {
    auto* window = static_cast<GtkStatusWindow*>(self);
    try {
      if (window->onCloseQuery_) window->onCloseQuery_();
    } catch (...) {
    }
    window->closed_ = true;
    gtk_widget_hide(widget);
    return TRUE;  // hidden, not destroyed: the run still writes the label texts
  }

  static gboolean OnConfigure(GtkWidget*, GdkEventConfigure*, gpointer self) {
    try {
      auto* window = static_cast<GtkStatusWindow*>(self);
      if (!window->placeChecked_) window->CheckPlace();
    } catch (...) {
    }
    return FALSE;
  }

  std::function<void()> onCloseQuery_;
  WindowLayout layout_;
  GtkWidget* window_ = nullptr;
  GtkWidget* area_ = nullptr;
  GObjectPtr<GdkCursor> hand_;
  const DrawnControl* pressed_ = nullptr;
  int configuresWithoutFrame_ = 0;
  bool handShown_ = false;
  bool closed_ = false;
  bool placeChecked_ = false;
};

}  // namespace

std::unique_ptr<DesktopWindow> MakeStatusWindow(std::function<void()> onCloseQuery) {
  return std::make_unique<GtkStatusWindow>(std::move(onCloseQuery));
}

}  // namespace tavrel::platform::gtk
