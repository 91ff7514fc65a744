#pragma once

#include "Platform/Runtime/Actor.h"
#include "Platform/Runtime/CancellationSource.h"
#include "Platform/Runtime/Executors.h"
#include "Platform/Runtime/NamedThread.h"
#include "Platform/Runtime/NewestStream.h"
#include "Platform/Runtime/Stream.h"
#include "Platform/Runtime/Task.h"
