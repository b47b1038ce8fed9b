// The data list files: every data point with its variables, data, fitted values and
// standard errors (output data list file), and every validation point with its observed
// and fitted values (validation data list file). Values are on the data's own scale.
//
// Output data list file, one block per point in data order, then a blank record:
//   without site label and surface variables (layout A), with Vk = 2F10.3, F10.3,10X or
//   20X as the head variables 2k-1 and 2k are present (beyond the sixth none is listed):
//     (I6,V1,SF8.2) index, head variables 1-2, data values
//     (6X,V2,SF8.2) head variables 3-4, fitted values
//     (6X,V3,SF8.2) head variables 5-6, standard errors
//   otherwise (layout B), the label max(w, 1) characters wide:
//     (I6,1X,A,hF10.3) index, label, the h head variables ((I6,1X,A) when h = 0)
//     (SF8.2) per surface variable j, its value for every surface
//     (SF8.2) data values; (SF8.2) fitted values; (SF8.2) standard errors
// Validation data list file, one record per validation point, no header:
//   (I6,2X,A,(2S)F8.2) index, label (w' characters), observed values, fitted values.
#pragma once

#include <ostream>
#include <span>

#include "engine/data_points.hpp"
#include "engine/matrix.hpp"

namespace engine {

// Prepares the data list in place, surface by surface: spreads the standard errors packed
// in za (entry k for the k-th unflagged datum, nums(s) of them) over all n points (-99.0
// for a flagged datum) and, under the logarithm (dtrans 1) or the square root (2), takes
// data, fitted values and standard errors back to the data's scale, using the mean square
// residual msr and back-transform scale sqb of each surface.
void confit(int dtrans, long n, std::span<const int> nums, int nsurf, Mat z, Mat zz, Mat za, CFlagView bflag1,
            std::span<const double> msr, std::span<const double> sqb);

// The points of the output data list: head variables in x (columns 1..nhead), surface
// variable j of surface s in column j + (s-1)*nsurfvar of xs.
struct ListPoints {
    long n = 0;
    int nhead = 0, nsurfvar = 0, nsurf = 0;
    CMat x, xs;
    CMat z, zz, za;  // data values, fitted values, standard errors (after confit)
    std::span<const int> index;
    std::span<const SiteLabel> site;
    int width = 0;
};

// Writes the output data list file. Fatal when the file cannot be written.
void lisfit(std::ostream& file, const ListPoints& lp);

// Writes the validation data list file for validation points 1..n of nsurf surfaces.
// Fatal when the file cannot be written.
void lisval(std::ostream& file, CMat zt, MatView<const float> zzt, long n, int nsurf, std::span<const int> indtx,
            std::span<const SiteLabel> sitt, int width);

}  // namespace engine
