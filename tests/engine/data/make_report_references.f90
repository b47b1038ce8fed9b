! Writes the reference files of the residual, validation and data list tests: the ranked
! residual lists, the large residual and bad data flag files, the validation tables and
! the data list files of small fixed cases. The record layouts are written out here in
! Fortran edit descriptors (the run-time ones built as character strings), and the sort,
! the residuals, the flags and the table statistics are computed here independently of
! the code under test. The C++ tests hold the same input values.
!
! Rebuild the references (from this directory):
!   gfortran -O0 -o /tmp/make_report_references make_report_references.f90 && /tmp/make_report_references
! check_report_references.sh (run by CTest where gfortran is installed) checks them.
program make_report_references
  implicit none
  call residual_files()
  call validation_tables()
  call list_files()
contains

  ! Quicksort without recursion; the larger part is pushed, the smaller sorted at once.
  subroutine vsrtr(keys, n, perm)
    integer, intent(in) :: n
    real(8), intent(inout) :: keys(n)
    integer, intent(inout) :: perm(n)
    integer :: stk(2, 64), top, l, r, m, k
    top = 1
    stk(1, 1) = 1
    stk(2, 1) = n
    do while (top > 0)
      l = stk(1, top)
      r = stk(2, top)
      top = top - 1
      do while (r > l)
        m = (l + r) / 2
        k = rsplit(m, r, l, keys, perm)
        top = top + 1
        if (r - k > k - l) then
          stk(1, top) = k + 1
          stk(2, top) = r
          r = k - 1
        else
          stk(1, top) = l
          stk(2, top) = k - 1
          l = k + 1
        end if
      end do
    end do
  end subroutine

  integer function rsplit(m, r, l, keys, perm)
    integer, intent(in) :: m, r, l
    real(8), intent(inout) :: keys(*)
    integer, intent(inout) :: perm(*)
    real(8) :: p
    integer :: i, j
    call swap(keys, perm, l, m)
    p = keys(l)
    i = l + 1
    j = r
    do while (i <= j)
      if (keys(i) <= p) then
        i = i + 1
      else if (keys(j) > p) then
        j = j - 1
      else
        call swap(keys, perm, i, j)
        i = i + 1
        j = j - 1
      end if
    end do
    call swap(keys, perm, l, j)
    rsplit = j
  end function

  subroutine swap(keys, perm, a, b)
    real(8), intent(inout) :: keys(*)
    integer, intent(inout) :: perm(*)
    integer, intent(in) :: a, b
    real(8) :: t
    integer :: it
    t = keys(a); keys(a) = keys(b); keys(b) = t
    it = perm(a); perm(a) = perm(b); perm(b) = it
  end subroutine

  ! Seven points, two surfaces, two relative variance columns, square root transformation.
  subroutine residual_files()
    integer, parameter :: n = 7, ns = 2, w = 4
    real(8) :: z(n, ns), zz(n, ns), sig(n, ns), var(ns), keys(n), r, sum, t, datum, fitted
    integer :: idx(n), perm(n), nl, i, k, s, cnt
    integer(1) :: bf1(n, ns), bf2(n, ns)
    character(len=20) :: site(n)
    character(len=20) :: lay
    character(len=1) :: mark

    idx = (/ 3, -5, 8, 9, 10, 12, 15 /)
    site = (/ 'ST01', 'ST02', 'ST03', 'ST04', 'ST05', 'ST06', 'ST07' /)
    z(:, 1) = (/ 1.0d0, 2.25d0, 0.0d0, 9.0d0, 1.0d0, -9999.0d0, 4.0d0 /)
    zz(:, 1) = (/ 2.0d0, 1.0d0, -1.0d0, 1.0d0, 1.5d0, 0.25d0, 3.0d0 /)
    z(:, 2) = (/ 4.0d0, 1.0d0, 0.0d0, -9999.0d0, 2.0d0, -9999.0d0, 0.5d0 /)
    zz(:, 2) = (/ 3.0d0, 1.0d0, 1.0d0, 0.5d0, 2.5d0, 0.25d0, -0.5d0 /)
    sig(:, 1) = (/ 1.0d0, 0.5d0, 1.0d0, 2.0d0, 0.25d0, 1.0d0, 1.0d0 /)
    sig(:, 2) = (/ 1.0d0, 2.0d0, 1.0d0, 1.0d0, 0.25d0, 1.0d0, 1.0d0 /)
    bf1 = 0
    bf1(4, 2) = 1
    bf1(6, :) = 1
    bf2 = 0
    bf2(2, 1) = 1
    bf2(3, 1) = -1
    bf2(7, 2) = 2
    var = (/ 1.0d0, 0.25d0 /)

    open (10, file='resid_print.txt', status='replace', action='write')
    open (11, file='resid_large.txt', status='replace', action='write')
    open (12, file='resid_flags.txt', status='replace', action='write')

    ! Ranked root mean square residuals: min(5*((n+25)/25), 100) = 5 points.
    nl = min(5 * ((n + 25) / 25), 100)
    do i = 1, n
      sum = 0.0d0
      cnt = 0
      do s = 1, ns
        if (bf1(i, s) == 0) then
          r = (zz(i, s) - z(i, s)) / sig(i, s)
          sum = sum + r * r
          cnt = cnt + 1
        end if
      end do
      keys(i) = -sqrt(sum / max(cnt, 1))
      perm(i) = i
    end do
    call vsrtr(keys, n, perm)
    write (10, '(/," RANKED ROOT MEAN SQUARE RESIDUALS",/," ---------------------------------")')
    do k = 1, min(nl, n)
      i = perm(k)
      write (10, '(1X,I6,I7,2X,A,2X,G10.3)') k, idx(i), site(i)(1:w), -keys(k)
      write (11, '(I7,2X,A,2X,G10.3)') idx(i), site(i)(1:w), -keys(k)
    end do

    ! Per surface: 100 / 2 = 50 points, so all seven.
    nl = 100 / ns
    do s = 1, ns
      t = dble(3.6) * sqrt(var(s))
      do i = 1, n
        r = 0.0d0
        if (bf1(i, s) == 0) r = (zz(i, s) - z(i, s)) / sig(i, s)
        keys(i) = -abs(r)
        perm(i) = i
      end do
      call vsrtr(keys, n, perm)
      write (10, '(/," RANKED ROOT MEAN SQUARE RESIDUALS FOR SURFACE",I3)') s
      do k = 1, min(nl, n)
        i = perm(k)
        if (-keys(k) > t) bf2(i, s) = 1
        mark = ' '
        if (bf2(i, s) > 0) mark = '*'
        fitted = max(zz(i, s), 0.0d0)**2
        if (bf1(i, s) == 0) then
          datum = max(z(i, s), 0.0d0)**2
          r = zz(i, s) - z(i, s)
        else
          datum = z(i, s)
          r = 0.0d0
        end if
        write (10, '(1X,I6,I7,2X,A,2X,G10.3,3X,A1,2F9.1)') k, idx(i), site(i)(1:w), r, mark, datum, fitted
      end do
    end do

    write (lay, '("(a,",I3,"(2x,3i2))")') (ns + 2) / 3
    do i = 1, n
      if (maxval(bf2(i, :)) > 0) write (12, lay) site(i)(1:w), (bf2(i, s), s = 1, ns)
    end do
    close (10)
    close (11)
    close (12)
  end subroutine

  ! Six validation points, three surfaces; printed with labels (width 5) and without.
  subroutine validation_tables()
    integer, parameter :: n = 6, ns = 3
    real(8) :: zt(n, ns)
    real :: zzt(n, ns)
    integer(1) :: bft(n, ns)
    character(len=20) :: sitt(n)

    sitt = (/ 'ALPHA', 'BETA ', 'GAMMA', 'DELTA', 'EPS  ', 'ZETA ' /)
    zt(:, 1) = (/ 10.0d0, 12.5d0, 7.25d0, 3.0d0, 101.0d0, 0.0d0 /)
    zzt(:, 1) = (/ 10.5, 11.0, 9.75, 2.5, 100.0, 0.125 /)
    zt(:, 2) = (/ 1.0d0, 2.0d0, 3.0d0, 4.0d0, 5.0d0, 6.0d0 /)
    zzt(:, 2) = (/ 1.0, 2.0, 3.0, 4.0, 5.0, 6.0 /)
    zt(:, 3) = (/ 0.3d0, 1234.5d0, -17.0d0, 0.001d0, 88.0d0, 2.0d0 /)
    zzt(:, 3) = (/ 0.35, 1200.0, -20.0, 0.002, 88.5, 1.0 /)
    bft = 0
    bft(6, 1) = 1
    bft(:, 2) = 1
    bft(2, 3) = -1

    open (10, file='valid_tables.txt', status='replace', action='write')
    call valid(10, n, ns, sitt, 5, zt, zzt, bft)
    call valid(10, n, ns, sitt, 0, zt, zzt, bft)
    call valid(10, n, 1, sitt, 5, zt, zzt, bft)
    close (10)

    ! Occurrence: observed and fitted 0/1 values around the 0.5 threshold.
    zt(:, 1) = (/ 1.0d0, 0.0d0, 0.5d0, 1.0d0, 0.0d0, 0.75d0 /)
    zzt(:, 1) = (/ 0.9, 0.1, 0.6, 0.5, 0.51, 0.2 /)
    zt(:, 3) = (/ 0.0d0, 1.0d0, 1.0d0, 0.0d0, 1.0d0, 1.0d0 /)
    zzt(:, 3) = (/ 0.0, 1.0, 0.7, 0.4, 0.0, 1.0 /)
    open (10, file='valido_tables.txt', status='replace', action='write')
    call valido(10, n, ns, zt, zzt, bft)
    call valido(10, n, 1, zt, zzt, bft)
    close (10)
  end subroutine

  subroutine valid(u, n, ns, sitt, w, zt, zzt, bft)
    integer, intent(in) :: u, n, ns, w
    character(len=20), intent(in) :: sitt(:)
    real(8), intent(in) :: zt(:, :)
    real, intent(in) :: zzt(:, :)
    integer(1), intent(in) :: bft(:, :)
    real(8) :: d, s1, s2, s3, dmax, me, mae, rms, sme, smae, sms, amax
    integer :: k, i, np, ntot
    character(len=20) :: site, asite

    write (u, '(A)') ' SURF  NPTS        ME        MAE        RMS        MAX      SITE'
    ntot = 0
    sme = 0.0d0
    smae = 0.0d0
    sms = 0.0d0
    amax = 0.0d0
    asite = ' '
    do k = 1, ns
      s1 = 0.0d0
      s2 = 0.0d0
      s3 = 0.0d0
      dmax = 0.0d0
      np = 0
      site = ' '
      do i = 1, n
        if (bft(i, k) > 0) cycle
        np = np + 1
        d = dble(zzt(i, k)) - zt(i, k)
        s1 = s1 + d
        s2 = s2 + abs(d)
        s3 = s3 + d * d
        if (abs(d) > abs(dmax)) then
          dmax = d
          if (w > 0) then
            site = sitt(i)(1:w)
          else
            write (site, '(I4)') i
          end if
        end if
      end do
      if (np > 0) then
        me = s1 / np
        mae = s2 / np
        rms = sqrt(s3 / np)
        write (u, '(I5,I6,3X,4G11.3,2X,A)') k, np, me, mae, rms, dmax, trim(site)
        ntot = ntot + np
        sme = sme + me
        smae = smae + mae
        sms = sms + rms**2
        if (abs(dmax) > abs(amax)) then
          amax = dmax
          asite = site
        end if
      else
        write (u, '(I5,I6,3X,4G11.3,2X,A)') k, 0, 0.0d0, 0.0d0, 0.0d0
      end if
    end do
    if (ns > 1) write (u, '("  AVG",I6,3X,4G11.3,2X,A)') ntot / ns, sme / ns, smae / ns, sqrt(sms / ns), amax, trim(asite)
  end subroutine

  subroutine valido(u, n, ns, zt, zzt, bft)
    integer, intent(in) :: u, n, ns
    real(8), intent(in) :: zt(:, :)
    real, intent(in) :: zzt(:, :)
    integer(1), intent(in) :: bft(:, :)
    integer :: k, i, np, tp, tn, fp, fn, ntot, ttp, ttn, tfp, tfn, wrong, right
    real :: diff, tru

    write (u, '(A)') ' SURF  NPTS  TRUE POS  TRUE NEG FALSE POS FALSE NEG      DIFF      TRUE'
    ntot = 0; ttp = 0; ttn = 0; tfp = 0; tfn = 0; wrong = 0; right = 0
    do k = 1, ns
      np = 0; tp = 0; tn = 0; fp = 0; fn = 0
      do i = 1, n
        if (bft(i, k) > 0) cycle
        np = np + 1
        if (zzt(i, k) > 0.5 .and. zt(i, k) > 0.5d0) then
          tp = tp + 1
        else if (zzt(i, k) <= 0.5 .and. zt(i, k) <= 0.5d0) then
          tn = tn + 1
        else if (zzt(i, k) > 0.5) then
          fp = fp + 1
        else
          fn = fn + 1
        end if
      end do
      if (np > 0) then
        diff = 100.0 * (fp + fn) / np
        tru = 100.0 * (tp + tn) / np
        write (u, '(I5,I6,4I10,2F10.1)') k, np, tp, tn, fp, fn, diff, tru
        ntot = ntot + np; ttp = ttp + tp; ttn = ttn + tn; tfp = tfp + fp; tfn = tfn + fn
        wrong = wrong + fp + fn
        right = right + tp + tn
      else
        write (u, '(I5,I6,4I10,2F10.1)') k, 0, 0, 0, 0, 0
      end if
    end do
    if (ns > 1) write (u, '("  AVG",I6,4F10.1,2F10.1)') ntot / ns, real(ttp) / ns, real(ttn) / ns, &
        real(tfp) / ns, real(tfn) / ns, 100.0 * wrong / ntot, 100.0 * right / ntot
  end subroutine

  ! Data list files: layout A (three head variables, two surfaces), layout B (label width 4,
  ! two head variables, one surface variable, two surfaces), layout B without a label, and
  ! the validation data list.
  subroutine list_files()
    integer, parameter :: n = 2, ns = 2
    real(8) :: x(n, 3), xs(n, ns), z(n, ns), zz(n, ns), za(n, ns)
    real :: zzt(n, ns)
    integer :: idx(n), i, j, s
    character(len=20) :: site(n)
    character(len=30) :: f1, f2, f3
    character(len=255) :: fb

    idx = (/ 4, -17 /)
    site = (/ 'AB12', 'CD34' /)
    x(:, 1) = (/ 1.5d0, 0.001d0 /)
    x(:, 2) = (/ -2.25d0, 12345.678d0 /)
    x(:, 3) = (/ 1000.0d0, -0.5d0 /)
    xs(:, 1) = (/ 10.125d0, 20.5d0 /)
    xs(:, 2) = (/ -30.75d0, 40.0d0 /)
    z(:, 1) = (/ 12.345d0, -99.0d0 /)
    z(:, 2) = (/ 0.004d0, 99999.0d0 /)
    zz(:, 1) = (/ 12.0d0, 7.125d0 /)
    zz(:, 2) = (/ 0.0d0, -1.006d0 /)
    za(:, 1) = (/ 0.5d0, -99.0d0 /)
    za(:, 2) = (/ 0.25d0, 1.0d-3 /)

    open (10, file='list_a.txt', status='replace', action='write')
    write (f1, '("(",A,",",A,",",I3,"F8.2)")') 'I6', '2F10.3', ns
    write (f2, '("(",A,",",A,",",I3,"F8.2)")') '6X', 'F10.3,10X', ns
    write (f3, '("(",A,",",A,",",I3,"F8.2)")') '6X', '20X', ns
    do i = 1, n
      write (10, f1) idx(i), x(i, 1), x(i, 2), (z(i, s), s = 1, ns)
      write (10, f2) x(i, 3), (zz(i, s), s = 1, ns)
      write (10, f3) (za(i, s), s = 1, ns)
      write (10, '(A)') ' '
    end do
    close (10)

    open (10, file='list_b.txt', status='replace', action='write')
    write (fb, '("(I6,1X,A,",I2,"F10.3)")') 2
    write (f1, '("(",I3,"F8.2)")') ns
    do i = 1, n
      write (10, fb) idx(i), site(i)(1:4), (x(i, j), j = 1, 2)
      write (10, f1) (xs(i, s), s = 1, ns)
      write (10, f1) (z(i, s), s = 1, ns)
      write (10, f1) (zz(i, s), s = 1, ns)
      write (10, f1) (za(i, s), s = 1, ns)
      write (10, '(A)') ' '
    end do
    ! The same points without a label: a one-character blank label field.
    do i = 1, n
      write (10, fb) idx(i), ' ', (x(i, j), j = 1, 2)
      write (10, f1) (xs(i, s), s = 1, ns)
      write (10, f1) (z(i, s), s = 1, ns)
      write (10, f1) (zz(i, s), s = 1, ns)
      write (10, f1) (za(i, s), s = 1, ns)
      write (10, '(A)') ' '
    end do
    close (10)

    zzt(:, 1) = (/ 12.0, 7.125 /)
    zzt(:, 2) = (/ 0.1, -1.0e5 /)
    open (10, file='list_val.txt', status='replace', action='write')
    write (fb, '("(I6,2X,A,",I3,"F8.2)")') 2 * ns
    do i = 1, n
      write (10, fb) idx(i), site(i)(1:3), (z(i, s), s = 1, ns), (zzt(i, s), s = 1, ns)
    end do
    close (10)
  end subroutine

end program
