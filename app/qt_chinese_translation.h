#pragma once

class QCoreApplication;

namespace zorvik::app {

// Installs Qt's own Chinese translation (qtbase_zh_CN.qm from Qt's translations folder) on
// `application`, so that the file dialogs, their prompts and the message box buttons speak
// Chinese like the window. False when the translation is not installed: Qt's texts then stay
// English.
bool InstallQtChineseTranslation(QCoreApplication& application);

}  // namespace zorvik::app
