// Tests beside the code may include anything.
#include "high/high.h"
