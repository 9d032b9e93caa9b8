// The module's entry point and its desktop: GTK 3 opened on the display the environment
// names, the error box as a GTK message dialog, and the event pump the run's pauses use.

#include <gtk/gtk.h>

#include <cstring>
#include <string>
#include <type_traits>

#include "platform/linux/Desktop.h"
#include "platform/linux/gtk/StatusWindow.h"
#include "platform/linux/gtk/Text.h"

namespace tavrel::platform::gtk {
namespace {

class GtkDesktop final : public Desktop {
 public:
  void ShowErrorBox(const std::string& text) noexcept override {
    try {
      GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                                 GTK_BUTTONS_OK, "%s", DisplayText(text).c_str());
      gtk_window_set_title(GTK_WINDOW(dialog), "Error");
      gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
      gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
      gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
      gtk_dialog_run(GTK_DIALOG(dialog));
      gtk_widget_destroy(dialog);
      // Let the dialog disappear from the screen before the run goes on.
      ProcessPendingEvents();
    } catch (...) {
      // Nothing can be shown; the run goes on as after an answered box.
    }
  }

  std::unique_ptr<DesktopWindow> CreateStatusWindow(std::function<void()> onCloseQuery) override {
    return MakeStatusWindow(std::move(onCloseQuery));
  }

  void ProcessPendingEvents() noexcept override {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  }
};

void CopyError(const std::string& text, char* error, std::size_t errorSize) noexcept {
  if (error == nullptr || errorSize == 0) return;
  const std::size_t length = std::min(text.size(), errorSize - 1);
  std::memcpy(error, text.data(), length);
  error[length] = '\0';
}

}  // namespace
}  // namespace tavrel::platform::gtk

extern "C" __attribute__((visibility("default"))) tavrel::platform::Desktop* TavrelOpenDesktop(
    int interfaceVersion, char* error, std::size_t errorSize) {
  using namespace tavrel::platform;
  try {
    if (interfaceVersion != kDesktopInterfaceVersion) {
      gtk::CopyError("the program speaks interface version " + std::to_string(interfaceVersion) +
                         ", the module version " + std::to_string(kDesktopInterfaceVersion),
                     error, errorSize);
      return nullptr;
    }
    // GTK is told nothing of the program's arguments: they are the program's own.
    static const bool opened = gtk_init_check(nullptr, nullptr) != FALSE;
    if (!opened) {
      const char* display = g_getenv("DISPLAY");
      gtk::CopyError(std::string("cannot open the display ") + (display ? display : ""), error,
                     errorSize);
      return nullptr;
    }
    static gtk::GtkDesktop desktop;
    return &desktop;
  } catch (const std::exception& failure) {
    gtk::CopyError(failure.what(), error, errorSize);
  } catch (...) {
    gtk::CopyError("unknown failure", error, errorSize);
  }
  return nullptr;
}

static_assert(std::is_same_v<decltype(&TavrelOpenDesktop), TavrelOpenDesktopFunction>);
