// The status window on the Win32 API: a topmost tool window whose controls are drawn
// from the description in ui/StatusWindowLayout.h, each control a child window of its
// own kind ("TLabel", "TBevel", "TImage") created in the description's order and stacked
// in it, so that a later control is drawn over an earlier one.

#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/Win32Platform.h"
#include "platform/win32/Win32Util.h"
#include "ui/StatusWindowLayout.h"
#include "ui/Unit6.h"
#include "version/VersionInfoUnit.h"

namespace tavrel::platform {

namespace {

constexpr char kFormClass[] = "TForm6";
constexpr DWORD kFormStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kFormExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;

struct FontTraits {
  using Type = HFONT;
  static Type Invalid() noexcept { return nullptr; }
  static void Close(Type font) noexcept { ::DeleteObject(font); }
};
using FontHandle = UniqueHandle<FontTraits>;

const char* ClassName(ui::ControlKind kind) {
  switch (kind) {
    case ui::ControlKind::Bevel:
      return "TBevel";
    case ui::ControlKind::Image:
      return "TImage";
    case ui::ControlKind::Label:
      break;
  }
  return "TLabel";
}

COLORREF Colour(ui::ColourRole role) {
  switch (role) {
    case ui::ColourRole::Link:
      return RGB(0, 0, 255);
    case ui::ColourRole::ButtonShadow:
      return ::GetSysColor(COLOR_BTNSHADOW);
    case ui::ColourRole::ButtonHighlight:
      return ::GetSysColor(COLOR_BTNHIGHLIGHT);
    case ui::ColourRole::ButtonFace:
      return ::GetSysColor(COLOR_BTNFACE);
    case ui::ColourRole::WindowText:
      break;
  }
  return ::GetSysColor(COLOR_WINDOWTEXT);
}

FontHandle MakeFontAs(const ui::FontSpec& font, int charset) {
  LOGFONTA description{};
  description.lfHeight = -font.pixelHeight;  // negative: the character height
  description.lfWeight = font.bold ? FW_BOLD : FW_NORMAL;
  description.lfUnderline = font.underline ? TRUE : FALSE;
  description.lfCharSet = static_cast<BYTE>(charset);
  description.lfOutPrecision = OUT_DEFAULT_PRECIS;
  description.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  description.lfQuality = DEFAULT_QUALITY;
  description.lfPitchAndFamily = DEFAULT_PITCH;
  font.family.copy(description.lfFaceName, LF_FACESIZE - 1);
  return FontHandle(::CreateFontIndirectA(&description));
}

// The face the font mapper really chose for a font.
std::string FaceOf(HFONT font) {
  char face[LF_FACESIZE] = {};
  const HDC dc = ::GetDC(nullptr);
  if (dc == nullptr) return {};
  const HGDIOBJ old = ::SelectObject(dc, font);
  ::GetTextFaceA(dc, sizeof face, face);
  ::SelectObject(dc, old);
  ::ReleaseDC(nullptr, dc);
  return face;
}

// The font as described. Where the family has no face in the described character set
// (the Cyrillic "Small Fonts" exists on Cyrillic systems only), the mapper would rather
// take another family in that set, wider than this one; the family in the system's own
// set shows our ASCII texts just the same and keeps them inside their boxes.
FontHandle MakeFont(const ui::FontSpec& font) {
  FontHandle made = MakeFontAs(font, font.charset);
  if (font.charset == ui::kDefaultCharset || !made) return made;
  if (::lstrcmpiA(FaceOf(made.get()).c_str(), std::string(font.family).c_str()) == 0) return made;
  FontHandle fallback = MakeFontAs(font, ui::kDefaultCharset);
  return fallback ? std::move(fallback) : std::move(made);
}

// A window's (or the screen's) device context: its pixels per inch and the size of text
// in a font in it.
class WindowDc {
 public:
  explicit WindowDc(HWND window) : window_(window), dc_(::GetDC(window)) {}
  ~WindowDc() {
    if (dc_) ::ReleaseDC(window_, dc_);
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;

  int Dpi() const { return dc_ ? ::GetDeviceCaps(dc_, LOGPIXELSY) : ui::kDesignDpi; }
  int TextHeight(HFONT font) const {
    TEXTMETRICA metrics{};
    if (!dc_) return ui::kDesignTextHeight;
    const HGDIOBJ old = ::SelectObject(dc_, font);
    const BOOL ok = ::GetTextMetricsA(dc_, &metrics);
    ::SelectObject(dc_, old);
    return ok ? metrics.tmHeight : ui::kDesignTextHeight;
  }
  SIZE TextSize(HFONT font, const std::string& text) const {
    RECT box{0, 0, 0, 0};
    if (dc_) {
      const HGDIOBJ old = ::SelectObject(dc_, font);
      ::DrawTextA(dc_, text.c_str(), static_cast<int>(text.size()), &box,
                  DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
      ::SelectObject(dc_, old);
    }
    return {box.right - box.left, box.bottom - box.top};
  }

 private:
  HWND window_;
  HDC dc_;
};

// The work area of the first monitor the system enumerates (not searched for the
// primary one); the primary work area where the system enumerates none.
BOOL CALLBACK KeepFirstMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM first) {
  *reinterpret_cast<HMONITOR*>(first) = monitor;
  return FALSE;  // the first one is all we want
}

RECT FirstMonitorWorkArea() {
  HMONITOR first = nullptr;
  ::EnumDisplayMonitors(nullptr, nullptr, KeepFirstMonitor, reinterpret_cast<LPARAM>(&first));
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (first != nullptr && ::GetMonitorInfoA(first, &info)) return info.rcWork;
  RECT work{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  return work;
}

class Win32StatusWindow final : public TForm6 {
 public:
  Win32StatusWindow(std::function<void()> onCloseQuery, HWND applicationWindow)
      : onCloseQuery_(std::move(onCloseQuery)), applicationWindow_(applicationWindow) {}

  // Builds the window and its controls and runs FormCreate; false when the system
  // cannot make the window.
  bool Create();

  void Show() override;
  void SetServer(const std::string& text) override { SetText(server_, text); }
  void SetStatus(const std::string& text) override { SetText(status_, text); }
  std::string Status() const override { return controls_[status_].text; }

 private:
  struct Control {
    const ui::ControlSpec* design = nullptr;
    ui::Rect bounds;
    std::string text;
    HFONT font = nullptr;
    HWND window = nullptr;
    Win32StatusWindow* form = nullptr;
  };

  static void RegisterClasses();
  static LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleForm(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT HandleControl(HWND window, Control& control, UINT message, WPARAM wParam,
                               LPARAM lParam);
  static void Paint(const Control& control, HDC dc, const RECT& client);

  HFONT FontFor(const ui::FontSpec& wanted);
  void FormCreate();
  void FormShow();
  void FormCloseQuery();
  void FormClose();
  void Label2Click(const Control& label);
  void SetText(std::size_t index, const std::string& text);

  std::function<void()> onCloseQuery_;
  HWND applicationWindow_;
  std::array<Control, ui::kControlCount> controls_{};
  std::vector<std::pair<ui::FontSpec, FontHandle>> fonts_;
  HICON icon_ = nullptr;
  bool closed_ = false;  // a closed window is never shown again
  const std::size_t server_ = ui::ControlIndex("lServer");
  const std::size_t status_ = ui::ControlIndex("lStatus");
  const std::size_t version_ = ui::ControlIndex("lVersion");
  // Last, so that it goes first: the controls and fonts outlive the windows using them.
  WindowHandle window_;
};

void Win32StatusWindow::RegisterClasses() {
  const HINSTANCE instance = ::GetModuleHandleA(nullptr);
  WNDCLASSA form{};
  if (!::GetClassInfoA(instance, kFormClass, &form)) {
    form.lpfnWndProc = FormProc;
    form.hInstance = instance;
    form.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
    form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    form.lpszClassName = kFormClass;
    ::RegisterClassA(&form);
  }
  for (const ui::ControlKind kind :
       {ui::ControlKind::Bevel, ui::ControlKind::Label, ui::ControlKind::Image}) {
    WNDCLASSA control{};
    if (::GetClassInfoA(instance, ClassName(kind), &control)) continue;
    control.lpfnWndProc = ControlProc;
    control.hInstance = instance;
    control.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
    control.lpszClassName = ClassName(kind);
    ::RegisterClassA(&control);
  }
}

HFONT Win32StatusWindow::FontFor(const ui::FontSpec& wanted) {
  for (const auto& [made, font] : fonts_) {
    if (made == wanted) return font.get();
  }
  fonts_.emplace_back(wanted, MakeFont(wanted));
  return fonts_.back().second.get();
}

bool Win32StatusWindow::Create() {
  RegisterClasses();
  const HINSTANCE instance = ::GetModuleHandleA(nullptr);

  // The scaling rule: fonts by the screen's resolution, lengths by the scaled window
  // font's text height (nothing at all at 96 pixels per inch).
  const WindowDc screen(nullptr);
  const int dpi = screen.Dpi();
  const ui::LayoutScale scale(
      dpi, screen.TextHeight(FontFor(ui::LayoutScale(dpi, 0).Font(ui::kWindow.font))));
  const ui::Size client = scale.ClientSize();
  RECT outer{0, 0, client.width, client.height};
  ::AdjustWindowRectEx(&outer, kFormStyle, FALSE, kFormExStyle);

  const std::string caption(ui::kWindow.caption);
  const auto make = [&](HWND owner) {
    return ::CreateWindowExA(kFormExStyle, kFormClass, caption.c_str(), kFormStyle, 0, 0,
                             outer.right - outer.left, outer.bottom - outer.top, owner, nullptr,
                             instance, this);
  };
  window_.reset(make(applicationWindow_));
  // An application window that cannot own windows (a message-only one) owns none.
  if (!window_ && applicationWindow_ != nullptr) window_.reset(make(nullptr));
  if (!window_) return false;

  // Labels sized to their text are measured as the window will draw them.
  const WindowDc canvas(window_.get());
  for (std::size_t i = 0; i < ui::kControlCount; ++i) {
    Control& control = controls_[i];
    control.design = &ui::kControls[i];
    control.form = this;
    control.text = std::string(control.design->caption);
    control.bounds = scale.Bounds(i);
    if (control.design->kind == ui::ControlKind::Label) {
      control.font = FontFor(scale.Font(control.design->font));
      if (control.design->autoSize) {
        const SIZE size = canvas.TextSize(control.font, control.text);
        control.bounds.width = size.cx;
        control.bounds.height = size.cy;
      }
    }
    control.window = ::CreateWindowExA(
        0, ClassName(control.design->kind), control.text.c_str(),
        WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, control.bounds.left, control.bounds.top,
        control.bounds.width, control.bounds.height, window_.get(),
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(i + 1)), instance, &control);
    // Each control goes above the ones made before it.
    if (control.window != nullptr) {
      ::SetWindowPos(control.window, HWND_TOP, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
  }
  FormCreate();
  return true;
}

void Win32StatusWindow::FormCreate() {
  icon_ = ::LoadIconA(::GetModuleHandleA(nullptr), "MAINICON");

  // Computed once: later changes of monitors or work area do not move the window.
  RECT frame{};
  ::GetWindowRect(window_.get(), &frame);
  const RECT work = FirstMonitorWorkArea();
  const ui::Point corner =
      ui::CornerPlacement({work.left, work.top, work.right, work.bottom},
                          {frame.right - frame.left, frame.bottom - frame.top});
  ::SetWindowPos(window_.get(), nullptr, corner.x, corner.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

  std::string fileVersion;
  std::string fileDate;
  if (ExeVersionInfo != nullptr) {
    fileVersion = ExeVersionInfo->FileVersionText();
    fileDate = ExeVersionInfo->StringValue("FileDate");
  }
  SetText(version_, ui::VersionLine(fileVersion, fileDate));
}

void Win32StatusWindow::Show() {
  if (closed_ || !window_) return;
  FormShow();
  ::ShowWindow(window_.get(), SW_SHOWNORMAL);
  ::SetWindowPos(window_.get(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  ::UpdateWindow(window_.get());
}

void Win32StatusWindow::FormShow() {
  const LONG style = ::GetWindowLongA(window_.get(), GWL_EXSTYLE);
  ::SetWindowLongA(window_.get(), GWL_EXSTYLE, style & ~WS_EX_APPWINDOW);
}

void Win32StatusWindow::FormCloseQuery() {
  if (onCloseQuery_) onCloseQuery_();
}

void Win32StatusWindow::FormClose() {
  // Hidden, not destroyed: the run goes on writing and reading the label texts.
  closed_ = true;
  ::ShowWindow(window_.get(), SW_HIDE);
}

void Win32StatusWindow::Label2Click(const Control& label) {
  // The result is not examined: when nothing opens, nothing is reported.
  ::ShellExecuteA(applicationWindow_, nullptr, ui::LinkAddress(label.text).c_str(), nullptr,
                  nullptr, SW_SHOW);
}

void Win32StatusWindow::SetText(std::size_t index, const std::string& text) {
  Control& control = controls_[index];
  control.text = text;
  if (control.window != nullptr) {
    ::SetWindowTextA(control.window, text.c_str());
    ::InvalidateRect(control.window, nullptr, FALSE);
  }
}

LRESULT CALLBACK Win32StatusWindow::FormProc(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
  // No exception may unwind through the system's code that called this procedure.
  try {
    auto* form = WindowObject<Win32StatusWindow>(window, message, lParam);
    if (form != nullptr) return form->HandleForm(window, message, wParam, lParam);
  } catch (...) {
  }
  return ::DefWindowProcA(window, message, wParam, lParam);
}

LRESULT Win32StatusWindow::HandleForm(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:  // close button, Close on the system menu, Alt+F4
      FormCloseQuery();
      FormClose();
      return 0;
    case WM_QUERYENDSESSION:
      // Visible or not: the run is asked to stop, the answer is yes, nothing is hidden.
      FormCloseQuery();
      return TRUE;
    default:
      break;
  }
  return ::DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK Win32StatusWindow::ControlProc(HWND window, UINT message, WPARAM wParam,
                                                LPARAM lParam) {
  try {
    auto* control = WindowObject<Control>(window, message, lParam);
    if (message == WM_NCDESTROY && control != nullptr) control->window = nullptr;
    if (control != nullptr && message != WM_NCDESTROY) {
      return HandleControl(window, *control, message, wParam, lParam);
    }
  } catch (...) {
  }
  return ::DefWindowProcA(window, message, wParam, lParam);
}

LRESULT Win32StatusWindow::HandleControl(HWND window, Control& control, UINT message, WPARAM wParam,
                                         LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // painted whole in WM_PAINT
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      const HDC dc = ::BeginPaint(window, &paint);
      RECT client{};
      ::GetClientRect(window, &client);
      Paint(control, dc, client);
      ::EndPaint(window, &paint);
      return 0;
    }
    case WM_SETCURSOR:
      if (control.design->cursor == ui::Cursor::HandPoint) {
        ::SetCursor(::LoadCursorA(nullptr, IDC_HAND));
        return TRUE;
      }
      break;
    case WM_LBUTTONDOWN:
      if (control.design->opensLink) ::SetCapture(window);
      return 0;
    case WM_LBUTTONUP:
      if (control.design->opensLink && ::GetCapture() == window) {
        ::ReleaseCapture();
        RECT client{};
        ::GetClientRect(window, &client);
        const POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        if (::PtInRect(&client, at)) control.form->Label2Click(control);
      }
      return 0;
    default:
      break;
  }
  return ::DefWindowProcA(window, message, wParam, lParam);
}

void Win32StatusWindow::Paint(const Control& control, HDC dc, const RECT& client) {
  ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_BTNFACE));
  switch (control.design->kind) {
    case ui::ControlKind::Bevel: {
      // A lowered line along the top edge: a shadow row above a highlight row.
      RECT row{client.left, client.top, client.right, client.top + 1};
      const auto fill = [&](ui::ColourRole role) {
        const COLORREF old = ::SetBkColor(dc, Colour(role));
        ::ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &row, nullptr, 0, nullptr);
        ::SetBkColor(dc, old);
      };
      fill(ui::ColourRole::ButtonShadow);
      ::OffsetRect(&row, 0, 1);
      fill(ui::ColourRole::ButtonHighlight);
      return;
    }
    case ui::ControlKind::Image:
      // At its own size from the top-left corner; the control's edges clip it.
      if (control.form->icon_ != nullptr) {
        ::DrawIconEx(dc, 0, 0, control.form->icon_, 0, 0, 0, nullptr, DI_NORMAL);
      }
      return;
    case ui::ControlKind::Label:
      break;
  }
  const HGDIOBJ oldFont = ::SelectObject(dc, control.font);
  ::SetTextColor(dc, Colour(control.design->colour));
  ::SetBkMode(dc, TRANSPARENT);
  UINT format = DT_NOPREFIX | DT_EXPANDTABS;
  format |= control.design->alignment == ui::Alignment::Right ? DT_RIGHT : DT_LEFT;
  // One line cut off at the edge, or words wrapped within the box.
  format |= control.design->wordWrap ? DT_WORDBREAK : DT_SINGLELINE;
  RECT box = client;
  ::DrawTextA(dc, control.text.c_str(), static_cast<int>(control.text.size()), &box, format);
  ::SelectObject(dc, oldFont);
}

}  // namespace

std::unique_ptr<TForm6> CreateStatusWindow(std::function<void()> onCloseQuery,
                                           HWND applicationWindow) {
  auto window = std::make_unique<Win32StatusWindow>(onCloseQuery, applicationWindow);
  if (window->Create()) return window;
  // No window can be made (no desktop): the run goes on with texts that are never drawn.
  return std::make_unique<THiddenForm6>();
}

}  // namespace tavrel::platform
