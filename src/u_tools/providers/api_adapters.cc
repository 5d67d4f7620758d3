#include "u_tools/providers/api_adapters.h"

namespace u_tools::providers {

const std::vector<ApiAdapter>& ApiAdapters() {
  static const std::vector<ApiAdapter> adapters;
  return adapters;
}

}  // namespace u_tools::providers
