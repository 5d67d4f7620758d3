// System headers in either form are no project headers.
#include "low/low.h"

  #include <vector>
#  include <string.h>
