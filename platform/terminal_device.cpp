// The terminal device: shows the model on the controlling terminal.
#include "console_backend.h"

#include <system_error>

namespace con {

std::unique_ptr<Device> make_terminal_device() {
    // Until the terminal writer lands, a console without the headless device
    // reports that no terminal is available.
    throw std::system_error(std::make_error_code(std::errc::not_supported));
}

} // namespace con
