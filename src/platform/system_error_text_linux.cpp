/*
 * On Linux the error's own category supplies the text.
 */
#include "platform/system_error_text.h"

namespace morvala {

std::string system_error_text(const std::error_code& error) { return error.message(); }

}  // namespace morvala
