#include "views/handles/SyncControl.h"
