// SPDX-License-Identifier: Zlib
#pragma once
#include "c/x.hpp"
