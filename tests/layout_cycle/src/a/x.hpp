// SPDX-License-Identifier: Zlib
#pragma once
#include "b/x.hpp"
