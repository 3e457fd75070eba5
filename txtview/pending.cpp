// Commands not written yet: each does nothing (a command that returns a top
// line returns it unchanged), so that the viewer links and runs meanwhile.
// Delete a function here in the same commit that adds its real file.
#include "kalotxt.h"

namespace kalotxt {

} // namespace kalotxt
