// How the models reach QML: every C++ type the views name is registered here,
// in the module Quorvance.Models 1.0, before the engine loads a view. The
// application and the view tests call it once.
#pragma once

namespace qv {

void registerQmlTypes();

}  // namespace qv
