/*
 * Names the time units that plot data can carry.
 */
#pragma once

namespace vexil {

class CTime {
public:
  enum Unit { Seconds = 0, Milliseconds = 1 };
};

} // namespace vexil
