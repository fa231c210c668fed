# Precompiled headers: the standard library, Qt and GoogleTest headers most
# files include, parsed once per family of targets instead of once per file.
# Only headers from outside the project go in, so editing a project header
# rebuilds what includes it and nothing more.
#
#   core    - owned by qm_platform, shared by the engine libraries
#   widgets - owned by qm_kit, shared by the view and shell libraries
#   tests   - owned by qm_test_support, shared by the test programs
option(QM_PRECOMPILED_HEADERS "Precompile the common Qt, GoogleTest and standard headers" ON)

set(QM_PCH_CORE
  <algorithm> <array> <cmath> <functional> <limits> <memory> <optional> <utility> <vector>
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QJsonArray>
  <QJsonDocument> <QJsonObject> <QList> <QLocale> <QMap> <QObject> <QPointer> <QSet> <QSettings>
  <QString> <QStringList> <QTimer> <QUrl> <QUuid> <QVariant>)
set(QM_PCH_WIDGETS ${QM_PCH_CORE}
  <QAbstractButton> <QApplication> <QColor> <QComboBox> <QFrame> <QHBoxLayout> <QKeyEvent>
  <QLabel> <QLineEdit> <QListView> <QPainter> <QPushButton> <QScrollArea> <QVBoxLayout> <QWidget>)
set(QM_PCH_TESTS ${QM_PCH_WIDGETS} <QTemporaryDir> <gtest/gtest.h>)

# qm_precompile(<target> <family>): the first target of a family builds its
# header, the others reuse it (they share the compile options it needs).
function(qm_precompile target family)
  if(NOT QM_PRECOMPILED_HEADERS)
    return()
  endif()
  get_property(_owner GLOBAL PROPERTY QM_PCH_OWNER_${family})
  if(_owner)
    target_precompile_headers(${target} REUSE_FROM ${_owner})
  else()
    string(TOUPPER ${family} _upper)
    target_precompile_headers(${target} PRIVATE ${QM_PCH_${_upper}})
    set_property(GLOBAL PROPERTY QM_PCH_OWNER_${family} ${target})
  endif()
endfunction()
