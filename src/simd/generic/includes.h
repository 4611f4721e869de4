// What the generic kernels use from outside. Each instruction set's file
// includes it before its namespace and its target region open, so that all
// of it is compiled for the baseline processor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/body_tag.h"
#include "core/break_rule.h"
#include "core/bytes.h"
#include "core/comment_delimiters.h"
#include "core/markup_masks.h"
#include "core/modes.h"
#include "simd/kernels.h"
