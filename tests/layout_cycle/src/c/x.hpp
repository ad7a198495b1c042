// SPDX-License-Identifier: Zlib
#pragma once
#include "a/x.hpp"
