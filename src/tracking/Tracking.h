#pragma once

// Detection and tracking: from a frame to the objects the drawing stages receive.
// collectColorHits -> clusterHits -> selectSpreadObjects -> trackObjects.
#include "core/TrackedObject.h"
#include "tracking/Detection.h"
#include "tracking/ReadingOrderSort.h"
#include "tracking/Selection.h"
#include "tracking/TrackingStep.h"
