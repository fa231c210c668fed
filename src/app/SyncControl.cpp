#include "app/SyncControl.h"
