// Precompiled once for every test source (orvek_test_code in cmake/OrvekModules.cmake): the test
// framework and the standard headers most tests include. Engine headers stay out, so that a change
// to one does not rebuild every test. A test still includes what it uses itself.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
