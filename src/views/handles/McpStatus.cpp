#include "views/handles/McpStatus.h"
