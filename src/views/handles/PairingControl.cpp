#include "views/handles/PairingControl.h"
