// Precompiled once for every engine library (orvek_engine_code in cmake/OrvekModules.cmake): the
// standard headers the engine's sources include most. Engine headers stay out, so that a change to
// one rebuilds only what includes it. A source still includes what it uses itself.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
