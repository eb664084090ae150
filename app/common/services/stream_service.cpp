#include "common/services/stream_service.h"
