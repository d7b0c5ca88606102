#pragma once

#include "postdata_api.h"

namespace vexil {

class POSTDATA_API CTime {
public:
  enum Unit { Seconds = 0, Milliseconds = 1 };
};

} // namespace vexil
