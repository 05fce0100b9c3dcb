#pragma once

#include "ofxhost/Effect.h"
#include "ofxhost/Param.h"

#include <ostream>
#include <string>
#include <vector>

namespace rendercli {

/// The parameter type as a user writes it: "double", "integer", "boolean", "choice", "rgb",
/// "double2d", "group"... (the OpenFX type name without its "OfxParamType" prefix).
std::string typeName(const ofxhost::Param& param);

/// True for the ends hosts give an unbounded range: infinity, the largest double or the int
/// limits.
bool atExtreme(double value);

/// An int or double property's values as doubles.
std::vector<double> numbers(const ofxhost::PropertySet& props, const char* name);

/// RGB and RGBA parameters.
bool isColour(const ofxhost::Param& param);

/// The described minimum or maximum (`property` is "OfxParamPropMin" or "OfxParamPropMax"),
/// one per component, as doubles. Colours that state none are bounded by 0..1; other kinds
/// without the property are unbounded (infinite).
std::vector<double> rangeBound(const ofxhost::Param& param, const char* property);

/// "0 .. 255"; an end at the type's extreme or infinity shows as "any".
std::string formatRange(double low, double high);

/// A double in the shortest form that reads back the same ("0.3921568691730499", "100").
std::string formatNumber(double value);

/// Writes the effect's parameters as a host shows them: groups with their children indented
/// beneath, each value parameter with script name, type, default, range or options, whether
/// it can be animated (KEYS: yes or no) and label. Pages only arrange the others and are not
/// listed.
void listParams(const ofxhost::Effect& descriptor, std::ostream& out);

} // namespace rendercli
