#include "app/PairingControl.h"
