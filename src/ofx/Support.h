#pragma once

// Everything a plug-in uses of the support layer: factories and their registration,
// descriptors, the instance base with its clips, images and parameters, and the exceptions.

#include "ofx/EffectDescriptor.h"
#include "ofx/Exceptions.h"
#include "ofx/Factory.h"
#include "ofx/ImageEffect.h"
#include "ofx/Suites.h"
