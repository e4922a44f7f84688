// limits_empty_qt: a program linked to Qt Core alone that makes its application object and
// ends, the start-up floor quillmarks3 --help is measured against (bench/limits, BM_StartUp).
#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return 0;
}
