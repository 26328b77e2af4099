/*
 * Hands the platform-neutral code a newly built GTK backend, owned by the caller.
 */
#include "platform/gtk/gtk_platform.hpp"

namespace tenquill::platform {

std::unique_ptr<Platform> make_platform() { return std::make_unique<gtk::GtkPlatform>(); }

}  // namespace tenquill::platform
