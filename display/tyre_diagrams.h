#pragma once
// The per-wheel diagrams of the F9 and F10 panels: the tyre's cross-section coloured by temperature
// with its tread-zone loads, dirt and tread temperatures, and the bars of how near the wheel, its toe
// and its arms are to breaking.
#include <cstdint>

namespace kvz {

class Car;

// Black 50 degrees or more under the reference, through blue and green to red 25 degrees over it.
uint32_t TemperatureColour(float temperature, float reference);
// Centre x of a wheel's diagram and the base line of its row.
float DiagramCentreX(float side, bool clocks, bool pedals);
float DiagramBaseY(float bottom, int axle);
void DrawTyreTemperatureDiagram(float bottom, const Car& car, int wheel, bool clocks, bool pedals);
// Turns each newly damaged state it shows into damaged: the yellow shows for one drawn frame.
void DrawWheelDamageDiagram(float bottom, Car& car, int wheel, bool clocks, bool pedals);
void DrawDiagramLabel(float x, const char* text, float side, float y, int codePage);
// The tread temperature (Celsius) of zone z of the sector at the top of the wheel.
float TreadTemperature(const Car& car, int wheel, int zone);

}  // namespace kvz
