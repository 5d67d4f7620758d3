// Every form of include, each the right way: high may use low.
#include "high/high.h"

#include <vector>
#include <string.h>

  #include "low/low.h"
#  include "low/low.h"
#	include	<low/low.h>
#include <high/high.h>
