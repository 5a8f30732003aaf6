-- The average cost read through the history's primary key. The material code comes
-- in as numeric and the column is bigint: compared as they were, every row's code was
-- cast to numeric and the whole history read (20 ms a scanned box with 100k materials).
-- The code is now cast to the column's type; a code that is not a whole number within
-- bigint matches no row, as before. In PL/pgSQL its plan is kept for the session
-- instead of made again at every call (1 ms a call).
create or replace function kolva_mat.custo_medio(p_codigo_material numeric,
                                                 p_data timestamp without time zone,
                                                 p_codigo_empresa numeric)
returns numeric language plpgsql stable as $$
begin
    return coalesce((
        select h.custo_medio
          from kolva_mat.historico_custo_medio h
         where h.codigo_material = case when p_codigo_material = trunc(p_codigo_material)
                                         and p_codigo_material between -9223372036854775808
                                                                   and 9223372036854775807
                                        then cast(p_codigo_material as bigint) end
           and h.data < date_trunc('day', p_data) + interval '1 day'
           and (h.codigo_empresa = p_codigo_empresa
                or h.codigo_empresa in (select f.codigo_empresa from kolva_fis.filial f
                                         where f.codigo_empresa_filial = p_codigo_empresa))
         order by (h.codigo_empresa = p_codigo_empresa) desc, h.data desc
         limit 1), 0);
end
$$;
