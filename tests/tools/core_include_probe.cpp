// Built only by the test tools.core_include_path, which expects this include
// to fail: the core's include path holds framework/, chart/ and core/ alone.
#include <exchanges/okx/okx_service.h>
