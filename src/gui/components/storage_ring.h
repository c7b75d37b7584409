#pragma once

#include <QWidget>

namespace ostrel {

// The filled share of an account's storage: used / quota limited to 0..1 when the quota is above
// 0, otherwise 0.
double storageFraction(qint64 usedBytes, qint64 quotaBytes);

// The share as a whole percentage, halves rounded away from zero (1 of 200 gives 1).
int storagePercent(qint64 usedBytes, qint64 quotaBytes);

// The ring of the storage gauge: a neutral track, the used share in the accent colour and the
// percentage in its centre.
class StorageRing : public QWidget {
    Q_OBJECT

public:
    explicit StorageRing(QWidget* parent = nullptr);

    void setFraction(double fraction, const QString& centerText);
    double fraction() const { return m_fraction; }
    QString centerText() const { return m_text; }
    QSize sizeHint() const override { return {54, 54}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_fraction = 0;
    QString m_text;
};

} // namespace ostrel
