// The reader of a response element with one text child, which every
// operation of one text shares.
#pragma once

#include <string>

#include "vorn/soaprt/soaprt.hpp"

namespace vorn::soaprt {

// Opens `elemento` (nothing is read when it is not next); reads the text of
// each child named `filho` until the first closing tag, which normally is
// the element's own but may be that of any other child with content (a
// `filho` after such a child is not read). Empty-element children do not
// end it.
void le_resposta_de_texto(CXml& xml, const char* elemento, const char* filho, std::string& texto);

}  // namespace vorn::soaprt
