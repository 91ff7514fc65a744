#pragma once

// NewestStream<T> is declared with Stream<T>.
#include "Platform/Runtime/Stream.h"
